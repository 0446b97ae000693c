/*
 * Checks that the exceptions keep their texts and error number when thrown, copied and caught by
 * base reference.
 */
#include "exceptions/exceptions.h"

#include <gtest/gtest.h>

using exceptions::ExceptionBase;
using exceptions::OracleException;

TEST(ExceptionBase, KeepsFourTextsAndGivesMessageAlone) {
    try {
        throw ExceptionBase("TraceParser", "CTraceParser::Parse", "fopen", "Trace parser failed to open parse file!");
    } catch (const ExceptionBase& e) {
        // Read through a copy, so a text or number lost in copying would fail the checks below.
        ExceptionBase copy = e;
        EXPECT_EQ(copy.GetModule(), "TraceParser");
        EXPECT_EQ(copy.GetClass(), "CTraceParser::Parse");
        EXPECT_EQ(copy.GetMethod(), "fopen");
        EXPECT_EQ(copy.GetMessage(), "Trace parser failed to open parse file!");
        EXPECT_EQ(copy.GetErrorNumber(), 0);
    }
}

TEST(OracleException, CarriesOracleErrorNumberAndIsCaughtAsBase) {
    try {
        throw OracleException("DB", "OracleConnection", "olog", "ORA-01017: invalid username/password", 1017);
    } catch (const ExceptionBase& e) {
        // The number must be reachable through the base reference, so a handler needs no clause of
        // its own for Oracle errors; a plain ExceptionBase gives 0.
        EXPECT_EQ(e.GetErrorNumber(), 1017);
        EXPECT_EQ(e.GetMessage(), "ORA-01017: invalid username/password");
    }
}
