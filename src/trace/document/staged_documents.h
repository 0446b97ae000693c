#pragma once
// The detailed and the aggregated writer (documents.h) without their commits, so the two can be
// written side by side and put in place in order.

#include "trace/document/document_file.h"
#include "trace/document/documents.h"

// The documents written whole into their staged files, with every failure of their writers but
// those of the commit.
StagedDocument StageDetailedDocument(const DocumentInput& input);
StagedDocument StageAggregatedDocument(const DocumentInput& input);
