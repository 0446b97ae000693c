/*
 * Takes documents from a private staging directory to the places a user named. Prepare must
 * succeed first: it checks the targets and creates the directory, whose path staging_ then holds
 * for Commit and the destructor. A document is tied to its target by index: ComponentName(i) is
 * the name to write under, Staged(i) the file expected from it, targets_[i] the destination.
 * Commit works through the targets in order and stops at the first failure, leaving earlier ones
 * in place.
 */
#include "document_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "command_line.h"
#include "platform/files/replacing_file.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

constexpr const char* kCompressionSuffixes[] = {".gz", ".xz", ".bz2"};

// A bare name such as "x.xml" has an empty parent, which becomes "."; Prepare relies on that, as
// it takes an empty base to mean that no file target has been seen.
std::string DirectoryOf(const std::string& path) {
    std::string parent = fs::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

// Copies a file to standard output.
bool CopyToStdout(const std::string& path, std::string& reason) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) reason = std::strerror(errno), ok = false;
            break;
        }
        if (std::fwrite(buffer, 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) {
            reason = std::strerror(errno);
            ok = false;
            break;
        }
    }
    ::close(fd);
    // Buffered bytes may reach the descriptor only here, so a full disk can first show at this
    // flush. The test of ok keeps the reason of an earlier failure.
    if (std::fflush(stdout) != 0 && ok) reason = std::strerror(errno), ok = false;
    return ok;
}

}  // namespace

DocumentOutput::DocumentOutput(std::vector<std::string> targets) : targets_(std::move(targets)) {}

DocumentOutput::~DocumentOutput() {
    if (staging_.empty()) return;
    std::error_code ignored;
    fs::remove_all(staging_, ignored);
}

bool DocumentOutput::Prepare() {
    std::string base;
    for (const std::string& target : targets_) {
        if (target == "-") continue;
        std::string dir = DirectoryOf(target);
        if (::access(dir.c_str(), W_OK | X_OK) != 0) {
            Failure(dir, "cannot write documents into this directory", std::strerror(errno));
            return false;
        }
        if (fs::is_directory(target)) {
            Failure(target, "cannot write the document", std::strerror(EISDIR));
            return false;
        }
        if (base.empty()) base = dir;
    }
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = base + "/.korvutrace-XXXXXX";
    // mkdtemp overwrites the X characters in place, so pattern holds the real path afterwards.
    // staging_ is set only on success, which keeps the destructor away from a directory that was
    // not made.
    if (!::mkdtemp(pattern.data())) {
        Failure(base, "cannot make a staging directory", std::strerror(errno));
        return false;
    }
    staging_ = pattern;
    return true;
}

// Names without a '.' before ".trc", so the component's document name is the same with ".xml".
std::string DocumentOutput::ComponentName(size_t i) const { return "document" + std::to_string(i) + ".trc"; }

std::string DocumentOutput::Staged(size_t i) const { return staging_ + "/document" + std::to_string(i) + ".xml"; }

bool DocumentOutput::Commit(bool printPaths) {
    for (size_t i = 0; i < targets_.size(); ++i) {
        const std::string& target = targets_[i];
        std::string reason;
        if (target == "-") {
            if (!CopyToStdout(Staged(i), reason)) {
                Failure("standard output", "cannot write the document", reason);
                return false;
            }
            continue;
        }
        // A document is made again from its trace: the move skips the file system's write-out of
        // it that a rename over an old document costs.
        std::error_code error;
        if (!platform::MoveIntoPlace(Staged(i), target, platform::ReplacingFile::Safety::Regenerable)) {
            error = std::error_code(errno, std::generic_category());
        }
        // A rename cannot cross file systems. With targets /a/x.xml and /b/y.xml on two mounts,
        // staging sits in /a, so y.xml is copied; copy_file then sets error to its own outcome,
        // and the destructor removes the staged original.
        if (error == std::errc::cross_device_link) {
            fs::copy_file(Staged(i), target, fs::copy_options::overwrite_existing, error);
        }
        if (error) {
            Failure(target, "cannot write the document", error.message());
            return false;
        }
        if (printPaths) std::printf("%s\n", Shown(target).c_str());
    }
    std::fflush(stdout);
    return true;
}

std::string DocumentOutput::TraceBaseName(const std::string& tracePath) {
    std::string name = fs::path(tracePath).filename().string();
    for (const char* suffix : kCompressionSuffixes) {
        size_t n = std::strlen(suffix);
        // The strict size test keeps a file named just ".gz" from ending up with an empty name.
        // One suffix at most comes off: "x.gz.xz" gives "x.gz".
        if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) return name.substr(0, name.size() - n);
    }
    return name;
}

std::string DocumentOutput::DetailedBeside(const std::string& summaryPath) {
    const std::string xml = ".xml";
    bool hasXml = summaryPath.size() > xml.size() &&
                  summaryPath.compare(summaryPath.size() - xml.size(), xml.size(), xml) == 0;
    // A path without the ending keeps its whole name: "out/x" gives "out/x.detail.xml".
    return (hasXml ? summaryPath.substr(0, summaryPath.size() - xml.size()) : summaryPath) + ".detail.xml";
}

std::string DocumentOutput::Shown(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

}  // namespace cli
