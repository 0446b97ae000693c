#pragma once
// The name under which a trace's documents are written, worked out in this one place for the
// service (which returns it to the caller) and for every document writer (which writes there), so
// the name returned and the file written agree.

#include <string>
#include <string_view>

// Whether `name` is a trace file name as the documents take one: ".trc" or ".TRC" somewhere in it
// (a plain, case-sensitive search: ".Trc" does not count).
bool HasTraceExtension(std::string_view name);

// The document name of a trace: the three characters after the first '.' overwritten with "xml",
// so "ora_1234.trc" gives "ora_1234.xml" and "my.app.trc" gives "my.xml.trc" (a name that ends
// sooner after its '.' gets what is missing of "xml" appended); a name without '.' gets ".xml".
std::string DocumentName(std::string_view traceName);

// Where a writer puts the document: DocumentName(traceName) under `directory`, a prefix as
// platform::DirectoryPrefix gives it (empty: the bare name).
std::string DocumentPath(std::string_view directory, std::string_view traceName);
