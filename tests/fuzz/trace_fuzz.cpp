// libFuzzer target: any bytes as a trace file, parsed as ParseFile parses a local trace, then
// written by the three writers. The oracle: every document that is written is well-formed XML in
// UTF-8, as libxml2 (the parser behind xmllint) reads it; besides that the sanitizers watch.
#include <libxml/parser.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "exceptions/exceptions.h"
#include "trace/trace_parser.h"

namespace {

// A scratch directory for the trace and its documents, in memory where the system has one.
const std::string& WorkDir() {
    static const std::string dir = [] {
        std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string path = (base / "korvu-fuzz-XXXXXX").string();
        if (::mkdtemp(path.data()) == nullptr) std::abort();
        return path;
    }();
    return dir;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A document on disk must parse; one that was not written (the writer failed first) is no finding.
void CheckDocument(const std::string& path) {
    if (!std::filesystem::exists(path)) return;
    const std::string doc = Read(path);
    std::filesystem::remove(path);
    xmlDocPtr parsed = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "document.xml", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    if (parsed == nullptr) {
        std::fprintf(stderr, "not well-formed XML (%zu bytes):\n%s\n", doc.size(), doc.c_str());
        std::abort();
    }
    xmlFreeDoc(parsed);
}

template <class Write>
void WriteAndCheck(Write&& write) {
    try {
        write();
    } catch (const exceptions::ExceptionBase&) {
        // No statements, no match or several: the document may still have been written.
    }
    CheckDocument(WorkDir() + "/fuzz_ora_1.xml");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmlInitParser();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string trace = WorkDir() + "/fuzz_ora_1.trc";
    {
        std::ofstream out(trace, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // "e" is in most SQL texts, so the statement document has matches to write.
    CTraceParser parser(std::string("e"), std::string("9.2.0.4.0"));
    parser.SetWorkingDir(WorkDir());
    // One thread mostly, for speed; now and then the read-ahead and the parallel writers, which
    // must give the same documents.
    const bool threads = size % 16 == 0;
    parser.SetReadAhead(threads);
    parser.SetWriterThreads(threads ? 3 : 1);
    if (threads) parser.SetWriterBatchBytes(2000);
    try {
        parser.Parse(trace, 0);
    } catch (const exceptions::ExceptionBase&) {
        // The size-limit marker: what was assembled so far is written all the same.
    }
    WriteAndCheck([&] { parser.CreateXML("fuzz_ora_1.trc"); });
    WriteAndCheck([&] { parser.CreateTkprofXML("fuzz_ora_1.trc"); });
    WriteAndCheck([&] { parser.CreateSortedXML("fuzz_ora_1.trc"); });
    return 0;
}
