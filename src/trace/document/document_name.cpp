/*
 * Builds document names by editing the trace name's text from its first dot.
 */
#include "trace/document/document_name.h"

#include "platform/files/paths.h"

bool HasTraceExtension(std::string_view name) {
    return name.find(".trc") != std::string_view::npos || name.find(".TRC") != std::string_view::npos;
}

std::string DocumentName(std::string_view traceName) {
    std::string name(traceName);
    const size_t dot = name.find('.');
    if (dot == std::string::npos) {
        name += ".xml";
    } else {
        // The count is cut at the string's end, and dot + 1 may equal the size: "a.t" and "a."
        // both give "a.xml".
        name.replace(dot + 1, 3, "xml");
    }
    return name;
}

std::string DocumentPath(std::string_view directory, std::string_view traceName) {
    return platform::JoinPath(directory, DocumentName(traceName));
}
