/*
 * Fetches one URL through libcurl into a temporary file and renames it to the target once it is
 * complete. begin() opens the data, decides whether earlier bytes count and hands the curl handle
 * to the engine's multi handle. While that runs, curl calls header() and data(); at the blank line
 * endOfHeaders() accepts the answer, asks for a restart or records a failure, and data() stores
 * accepted bodies only. complete() then restarts once from byte 0 or settles the final state, and
 * halt() ends a transfer early. Other threads see progress through the atomics; the curl handle,
 * descriptor and flags belong to the transfer thread.
 */
#include "XlTask.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr long kBufferSize = 512 * 1024;
// The longest name made from a side file's stem: the record's fresh copy, see writeSmallFile().
constexpr std::size_t kSideSuffixLength = sizeof(".dlcfg.new") - 1;
constexpr std::size_t kDigestLength = 16;

// FNV-1a: the same name always gives the same side files, different names practically never.
std::string digestOf(const std::string &text) {
    // These are the standard 64-bit FNV-1a start value and prime. Changing them would rename the
    // side files of long names, and earlier partial downloads would no longer be found.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    char hex[kDigestLength + 1];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// The side files' name without suffix: the file name itself where the suffixes still fit the
// folder's name limit, else its beginning (cut between characters) and a digest of the whole.
std::string sideStem(const std::string &fileName) {
    if (fileName.size() + kSideSuffixLength <= NAME_MAX)
        return fileName;
    // With a NAME_MAX of 255 this is 255 - 10 - 16 - 1 = 228. The stem is then at most 228 + 1 +
    // 16 = 245 bytes, and ".dlcfg.new" brings it to exactly 255.
    std::size_t keep = NAME_MAX - kSideSuffixLength - kDigestLength - 1;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. Stepping back until the first dropped
    // byte starts a character keeps the cut from splitting one.
    while (keep > 0 && (static_cast<unsigned char>(fileName[keep]) & 0xC0) == 0x80)
        --keep;
    return fileName.substr(0, keep) + '~' + digestOf(fileName);
}

bool makeFolders(const std::string &folder) {
    if (folder.empty() || folder[0] != '/')
        return false;
    // Creates each prefix in turn: "/a/b" gives "/a" at pos 2 and "/a/b" at pos 4. Running to
    // size() inclusive covers the last part, which has no slash after it.
    for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/')
            continue;
        const std::string part = folder.substr(0, pos);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also reported when a plain file has the name, so only this check proves that the
    // path is a folder.
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// write() may take only part of the data or be interrupted by a signal, so the loop goes on from
// where it stopped. On failure part of the data may already be in the file.
bool writeAll(int fd, const char *data, size_t bytes) {
    while (bytes > 0) {
        const ssize_t done = ::write(fd, data, bytes);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        bytes -= size_t(done);
    }
    return true;
}

// A missing or unreadable file gives an empty text, the same as an empty file. Reading stops soon
// after 64 KB, which bounds the memory used.
std::string readSmallFile(const std::string &path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536)
        text.append(buffer, size_t(got));
    ::close(fd);
    return text;
}

// The download folder may be anybody's: a link planted at one of the task's names is replaced
// (once), never written through.
int openForWrite(const std::string &path, int flags) {
    int fd = -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        struct stat st;
        // ELOOP can also come from links among the parent folders, so lstat() confirms that the
        // last component itself is a link before it is removed.
        if (fd >= 0 || errno != ELOOP || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) ||
            ::unlink(path.c_str()) != 0)
            break;
    }
    return fd;
}

// Write-and-rename, so a crash never leaves half a record.
bool writeSmallFile(const std::string &path, const std::string &text) {
    const std::string fresh = path + ".new";
    const int fd = openForWrite(fresh, O_TRUNC);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, text.data(), text.size());
    // close() can report a write error that write() did not, so the record is renamed into place
    // only after it succeeded.
    if (::close(fd) != 0 || !written || ::rename(fresh.c_str(), path.c_str()) != 0) {
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

// The data need not be NUL-terminated, so the length is checked before the comparison.
bool startsWithNoCase(const char *data, size_t bytes, const char *prefix) {
    const size_t length = std::strlen(prefix);
    return bytes >= length && ::strncasecmp(data, prefix, length) == 0;
}

// Reads digits from *pos and leaves *pos at the first other character. -1 means no digit or a
// value above 2^50; the cap also keeps the multiplication from overflowing.
std::int64_t parseNumber(const std::string &text, size_t *pos) {
    std::int64_t value = -1;
    while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') {
        value = (value < 0 ? 0 : value * 10) + (text[*pos] - '0');
        if (value > (std::int64_t(1) << 50))
            return -1;
        ++*pos;
    }
    return value;
}

} // namespace

XlTask::XlTask(XlTaskHandle handle, XlTaskOrder order) : m_handle(handle), m_order(std::move(order)) {}

// Does not take the handle out of a multi handle, so a running transfer must go through halt()
// first.
XlTask::~XlTask() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_easy)
        curl_easy_cleanup(m_easy);
    curl_slist_free_all(m_headerList);
}

void XlTask::applyRequestOptions(CURL *easy, const std::string &url, const XlTransferSettings &settings) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    // Keeps curl from using signals for its timeouts, which is not suitable in a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.userAgent.c_str());
    // For XlProxySystem the option is left unset, and curl then reads the proxy from the
    // environment variables.
    if (settings.proxyMode == XlProxyDirect)
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
}

std::string XlTask::tempPath(const std::string &folder, const std::string &fileName, XlTempKind kind) {
    return folder + '/' + sideStem(fileName) + (kind == XlTempData ? ".dltmp" : ".dlcfg");
}

void XlTask::fillInfo(XlTaskInfo *info) const {
    // The sizes are loaded once so that progress agrees with the two numbers reported: 250 of 1000
    // gives 0.25.
    const std::int64_t total = m_total;
    const std::int64_t done = m_downloaded;
    info->state = m_state;
    // m_error keeps its value when the task is started again, so it is shown only for the failed
    // state.
    info->errorCode = m_state == XlStateFailed ? m_error.load() : 0;
    info->totalSize = total;
    info->downloadedSize = done;
    info->progress = total > 0 ? float(double(done) / double(total)) : 0.0f;
    info->transferring = m_transferring ? 1 : 0;
    info->speed = m_speed;
}

bool XlTask::openData(bool keep) {
    const std::string path = dataPath();
    // A link replaced leaves a new, empty file: the download starts over.
    m_fd = openForWrite(path, keep ? 0 : O_TRUNC);
    if (m_fd < 0)
        return false;
    // Seeking to the end yields the size of the kept data and also places the next write behind
    // it. A newly created file gives 0, which is a plain download from the start.
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    m_resumeFrom = keep && end > 0 ? end : 0;
    return end >= 0;
}

bool XlTask::begin(const XlTransferSettings &settings, CURLM *multi) {
    // A task can be started again after a stop or failure, so whatever the last run left in these
    // members is cleared.
    m_accepted = m_restart = m_restarted = m_fileError = false;
    m_failStatus = 0;
    m_downloaded = 0;
    m_total = 0;
    const std::string infoPath = tempPath(m_order.saveFolder, m_order.fileName, XlTempInfo);
    // Earlier data counts only when it was fetched from the same URL.
    const bool keep = m_order.resume && readSmallFile(infoPath) == m_order.url;
    // A target name the folder cannot hold would fail only after the whole download.
    if (m_order.fileName.size() > NAME_MAX || !makeFolders(m_order.saveFolder) || !openData(keep) ||
        (!keep && !writeSmallFile(infoPath, m_order.url))) {
        fail(XlErrorFile);
        return false;
    }
    // Kept bytes count as downloaded from the beginning, so progress does not fall back to 0 on a
    // resume.
    m_downloaded = m_resumeFrom;

    m_easy = curl_easy_init();
    if (!m_easy) {
        fail(CURLE_OUT_OF_MEMORY);
        return false;
    }
    applyRequestOptions(m_easy, m_order.url, settings);
    // A transfer that delivers nothing for a minute has stalled.
    curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(m_easy, CURLOPT_BUFFERSIZE, kBufferSize);
    if (settings.maxBytesPerSecond > 0)
        curl_easy_setopt(m_easy, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(settings.maxBytesPerSecond));
    // curl stores only the pointer to this list, so it has to live until release() has cleaned up
    // the handle.
    for (const std::string &header : m_order.headers)
        m_headerList = curl_slist_append(m_headerList, header.c_str());
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headerList);
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &XlTask::onHeader);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &XlTask::onData);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    setRange();
    m_sampleTime = std::chrono::steady_clock::now();
    // Starting from the kept bytes keeps them out of the first speed sample.
    m_sampleBytes = m_downloaded;
    m_transferring = true;
    curl_multi_add_handle(multi, m_easy);
    return true;
}

// 1000 kept bytes give the range "1000-", everything from offset 1000 on. Null clears an earlier
// range, which restartFromZero() needs as it reuses the handle. curl copies the string, so the
// local may go.
void XlTask::setRange() {
    const std::string range = std::to_string(m_resumeFrom) + '-';
    curl_easy_setopt(m_easy, CURLOPT_RANGE, m_resumeFrom > 0 ? range.c_str() : nullptr);
}

// curl needs a plain function, so the object travels as the user pointer set in begin(). A return
// value other than the byte count makes curl abort the transfer.
size_t XlTask::onHeader(char *data, size_t size, size_t count, void *user) {
    return static_cast<XlTask *>(user)->header(data, size * count);
}

size_t XlTask::onData(char *data, size_t size, size_t count, void *user) {
    return static_cast<XlTask *>(user)->data(data, size * count);
}

// curl passes one complete header line per call, including the status line and the blank line that
// ends the block.
size_t XlTask::header(const char *data, size_t bytes) {
    if (startsWithNoCase(data, bytes, "HTTP/")) {
        // A new answer (after 1xx or a redirect): only its own headers count.
        m_accepted = false;
        m_hasLocation = false;
        m_contentLength = m_rangeFirst = m_rangeTotal = -1;
    } else if (startsWithNoCase(data, bytes, "location:")) {
        m_hasLocation = std::string(data + 9, bytes - 9).find_first_not_of(" \t\r\n") != std::string::npos;
    } else if (startsWithNoCase(data, bytes, "content-length:")) {
        const std::string value(data + 15, bytes - 15);
        size_t pos = value.find_first_not_of(' ');
        m_contentLength = pos == std::string::npos ? -1 : parseNumber(value, &pos);
    } else if (startsWithNoCase(data, bytes, "content-range:")) {
        // "bytes first-last/total"
        const std::string value(data + 14, bytes - 14);
        size_t pos = value.find("bytes ");
        if (pos != std::string::npos) {
            pos += 6;
            // "bytes 1000-4999/5000" gives first 1000 and total 5000. An unknown total, written
            // "*", leaves m_rangeTotal at -1.
            m_rangeFirst = parseNumber(value, &pos);
            pos = value.find('/', pos);
            if (pos != std::string::npos) {
                ++pos;
                m_rangeTotal = parseNumber(value, &pos);
            }
        }
    } else if ((bytes == 2 && data[0] == '\r') || (bytes == 1 && data[0] == '\n')) {
        endOfHeaders();
        // Returning 0 makes curl end with a write error, which is why complete() looks at these
        // two flags before curl's own result.
        if (m_restart || m_failStatus)
            return 0; // no body of this answer is wanted
    }
    return bytes;
}

void XlTask::endOfHeaders() {
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    // Interim 1xx answers decide nothing; the real answer follows with its own status line.
    if (status < 200)
        return;
    if (status >= 300 && status < 400) {
        // curl follows a redirect with a target (within the limits it was given); one without
        // a target is the answer.
        if (!m_hasLocation)
            m_failStatus = status;
        return;
    }
    if (status == 200) {
        // The whole file, also when a part was asked for: what was kept is dropped.
        if (m_resumeFrom > 0) {
            if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)
                m_fileError = true;
            m_resumeFrom = 0;
        }
        // Also undoes the count of kept bytes taken over in begin(). Without a content length the
        // total stays 0, meaning unknown, and complete() skips that size check.
        m_downloaded = 0;
        m_total = m_contentLength > 0 ? m_contentLength : 0;
        m_accepted = true;
    } else if (status == 206 && m_resumeFrom > 0 && m_rangeFirst == m_resumeFrom) {
        m_total = m_rangeTotal > 0 ? m_rangeTotal : 0;
        m_accepted = true;
    } else if ((status == 206 || status == 416) && m_resumeFrom > 0) {
        m_restart = true; // the kept data does not fit the server's file
    } else {
        // HTTP errors are reported by their own status. Other answers, such as 204 or a 206 nobody
        // asked for, become XlErrorResponse.
        m_failStatus = status >= 400 ? status : long(XlErrorResponse);
    }
    if (m_accepted)
        m_state = XlStateDownloading;
}

size_t XlTask::data(const char *data, size_t bytes) {
    if (!m_accepted)
        return bytes; // body of an answer that curl follows past
    // A failed truncation in endOfHeaders() also ends here, before new data can be mixed with old
    // bytes.
    if (m_fileError || !writeAll(m_fd, data, bytes)) {
        m_fileError = true;
        return 0;
    }
    m_downloaded += std::int64_t(bytes);
    return bytes;
}

// Runs the same handle again with its options and headers intact; only the range changes. The
// handle must leave the multi handle first, as curl takes a finished one again only after removal.
// m_restart is cleared so that header() does not abort the new answer.
void XlTask::restartFromZero(CURLM *multi) {
    curl_multi_remove_handle(multi, m_easy);
    m_restart = false;
    m_restarted = true;
    m_resumeFrom = 0;
    m_downloaded = 0;
    if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0) {
        fail(XlErrorFile);
        // The handle was already removed above, hence no multi handle here.
        release(nullptr);
        return;
    }
    setRange();
    curl_multi_add_handle(multi, m_easy);
}

bool XlTask::complete(CURLcode result, CURLM *multi) {
    // m_restarted allows one restart per begin(), so a server that keeps answering badly cannot
    // cause a loop.
    if (m_restart && !m_restarted) {
        restartFromZero(multi);
        return m_state == XlStateFailed;
    }
    // Closing comes before the checks because a failing close() sets m_fileError, and the data
    // must be on its way to disk before the rename.
    release(multi);
    const std::string target = m_order.saveFolder + '/' + m_order.fileName;
    const std::int64_t done = m_downloaded;
    // The task's own reasons come before curl's result, since an abort from a callback reaches
    // curl only as a write error. Each failure here leaves the temporary files, so a later start
    // can resume.
    if (m_fileError)
        fail(XlErrorFile);
    else if (m_failStatus)
        fail(std::int32_t(m_failStatus));
    else if (m_restart)
        fail(XlErrorResponse);
    else if (result != CURLE_OK)
        fail(result);
    else if (!m_accepted)
        fail(XlErrorResponse);
    else if ((m_order.expectedSize >= 0 && done != m_order.expectedSize) || (m_total > 0 && done != m_total))
        fail(XlErrorSize);
    else if (::rename(dataPath().c_str(), target.c_str()) != 0)
        fail(XlErrorFile);
    else {
        ::unlink(tempPath(m_order.saveFolder, m_order.fileName, XlTempInfo).c_str());
        // Fills in the size when the server never announced one, so a finished file that is not
        // empty shows progress 1.
        m_total = done;
        m_state = XlStateFinished;
    }
    return true;
}

void XlTask::halt(CURLM *multi) {
    release(multi);
    // A task that already finished or failed keeps that state.
    if (isActive())
        m_state = XlStateStopped;
}

void XlTask::fail(std::int32_t code) {
    // The code is stored before the state, so a thread that sees XlStateFailed also finds the
    // matching error.
    m_error = code;
    m_state = XlStateFailed;
}

// Pass null when the handle is in no multi handle. A second call does nothing more to the handle,
// list or descriptor, because each is reset once freed.
void XlTask::release(CURLM *multi) {
    if (m_easy) {
        if (multi)
            curl_multi_remove_handle(multi, m_easy);
        // The handle goes before the header list, which it still points to.
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
    curl_slist_free_all(m_headerList);
    m_headerList = nullptr;
    if (m_fd >= 0) {
        if (::close(m_fd) != 0)
            m_fileError = true;
        m_fd = -1;
    }
    m_transferring = false;
    m_speed = 0;
}

// Calls less than a second after the last sample change nothing, so the previous speed stays
// visible. 3000000 new bytes in 2 seconds give 1500000 bytes per second.
void XlTask::sampleSpeed(std::chrono::steady_clock::time_point now) {
    const auto elapsed = std::chrono::duration<double>(now - m_sampleTime).count();
    if (elapsed < 1.0)
        return;
    const std::int64_t done = m_downloaded;
    m_speed = float(double(done - m_sampleBytes) / elapsed);
    m_sampleBytes = done;
    m_sampleTime = now;
}
