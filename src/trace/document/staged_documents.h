#pragma once
// The pieces of the detailed and the aggregated writer (documents.h) that writing the two side by
// side combines: their statement formatters and their documents staged, not yet committed.

#include <memory>

#include "trace/document/document_file.h"
#include "trace/document/documents.h"
#include "trace/document/parallel_document.h"

// The formatters the two writers use for `input`.
std::unique_ptr<StatementFormatter> DetailedFormatterFor(const DocumentInput& input);
std::unique_ptr<StatementFormatter> AggregatedFormatterFor(const DocumentInput& input);

// The documents written whole into their staged files, with every failure of their writers but
// those of the commit.
StagedDocument StageDetailedDocument(const DocumentInput& input);
StagedDocument StageAggregatedDocument(const DocumentInput& input);
