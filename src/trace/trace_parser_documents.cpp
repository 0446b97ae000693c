// The parser's members that hand its statements to the sort and the document writers.
#include "trace/model/statement_sort.h"
#include "trace/trace_parser.h"

void CTraceParser::Sort() {
    if (sortOptions == nullptr) return;
    if (SortStatements(finishedStatements, *sortOptions)) FinishedOrderChanged();
}
