// Stand-ins for the summary writers and the sort until they land.
#include "exceptions/exceptions.h"
#include "trace/trace_parser.h"

void CTraceParser::CreateTkprofXML(const std::string&) {
    throw exceptions::ExceptionBase("TraceParser", "CTraceParser", "pending", "Not implemented");
}

void CTraceParser::CreateSortedXML(const std::string&) {
    throw exceptions::ExceptionBase("TraceParser", "CTraceParser", "pending", "Not implemented");
}

void CTraceParser::Sort() {
    throw exceptions::ExceptionBase("TraceParser", "CTraceParser", "pending", "Not implemented");
}
