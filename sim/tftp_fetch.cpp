/*
 * Fetches one file over TFTP with libcurl's easy interface and keeps only its size and CRC-32, not
 * its bytes. TftpFetch builds the URL and passes a Transfer to the data and progress callbacks.
 * After curl_easy_perform it sorts the result into ok, too large, a TFTP server error or no
 * answer. The caller's progress function runs on every chunk and progress tick; a false return
 * stops the transfer and marks the outcome abandoned, with no verdict. TftpGlobalInit sets up
 * libcurl for the process.
 */
#include "sim/tftp_fetch.h"

#include <curl/curl.h>
#include <zlib.h>

#include <memory>
#include <string>

namespace kx::sim {
namespace {

// State shared between TftpFetch and both callbacks through the user pointer; it lives on
// TftpFetch's stack for the whole transfer.
struct Transfer {
    const TftpSettings* settings = nullptr;
    const TftpProgress* progress = nullptr;
    std::uint64_t received = 0;
    uLong crc = 0;
    bool too_large = false;
    bool abandoned = false;
};

std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // Rejects the chunk that would pass max_bytes before counting it. With a cap of 1000 and 900
    // bytes received, a 200-byte chunk stops the transfer and received stays at 900.
    if (transfer->received + bytes > transfer->settings->max_bytes) {
        transfer->too_large = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    transfer->crc =
        crc32(transfer->crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(bytes));
    transfer->received += bytes;
    if (!(*transfer->progress)(transfer->received)) {
        transfer->abandoned = true;
        // Returning 0 also makes libcurl fail with a write error, but TftpFetch checks the
        // abandoned flag first.
        return 0;
    }
    return bytes;
}

// Runs on libcurl's progress ticks even while no data arrives, so a signal is noticed during a
// stalled transfer; a non-zero return aborts the transfer.
int OnProgress(void* user, curl_off_t /*dltotal*/, curl_off_t /*dlnow*/, curl_off_t /*ultotal*/,
               curl_off_t /*ulnow*/) {
    auto* transfer = static_cast<Transfer*>(user);
    if (!(*transfer->progress)(transfer->received)) {
        transfer->abandoned = true;
        return 1;
    }
    return 0;
}

// The TFTP error code and text that libcurl turned into code, or 0.
int ServerErrorCode(CURLcode code, std::string& text) {
    // Turns libcurl's TFTP result codes back into the protocol's error numbers 1 to 7 with their
    // standard texts, so the record shows the server's error.
    switch (code) {
        case CURLE_TFTP_NOTFOUND:
            text = "File not found";
            return 1;
        case CURLE_TFTP_PERM:
            text = "Access violation";
            return 2;
        case CURLE_REMOTE_DISK_FULL:
            text = "Disk full or allocation exceeded";
            return 3;
        case CURLE_TFTP_ILLEGAL:
            text = "Illegal TFTP operation";
            return 4;
        case CURLE_TFTP_UNKNOWNID:
            text = "Unknown transfer ID";
            return 5;
        case CURLE_REMOTE_FILE_EXISTS:
            text = "File already exists";
            return 6;
        case CURLE_TFTP_NOSUCHUSER:
            text = "No such user";
            return 7;
        default:
            return 0;
    }
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

}  // namespace

void TftpGlobalInit() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

TftpOutcome TftpFetch(const FetchRequest& request, const TftpSettings& settings,
                      const TftpProgress& progress) {
    TftpOutcome outcome;
    FetchResult& result = outcome.result;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        result.outcome = FetchResult::Outcome::kNoAnswer;
        result.message = "libcurl could not start a transfer";
        return outcome;
    }
    // The file name goes into the URL escaped, so the server is asked for
    // exactly the typed name whatever characters it holds.
    std::unique_ptr<char, CurlTextDeleter> escaped(curl_easy_escape(
        curl.get(), request.file_name.data(), static_cast<int>(request.file_name.size())));
    // If escaping fails, the path is left empty.
    const std::string url = "tftp://" + request.server_ip + ":" + std::to_string(settings.port) +
                            "/" + (escaped ? std::string(escaped.get()) : std::string());

    Transfer transfer;
    transfer.settings = &settings;
    transfer.progress = &progress;
    // crc32 with a null buffer returns zlib's starting value for the checksum.
    transfer.crc = crc32(0L, Z_NULL, 0);
    // libcurl writes failure details into this buffer; it is cut at its first NUL after the
    // transfer.
    std::string error_text(CURL_ERROR_SIZE, '\0');

    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Restricts this handle to the TFTP protocol.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "tftp");
    // Sends no TFTP options, so the transfer uses the protocol's default block size.
    curl_easy_setopt(handle, CURLOPT_TFTP_NO_OPTIONS, 1L);
    // Stops libcurl from using signals for its timeouts, which leaves signal handling to the
    // runner's signalfd.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout_ms));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.timeout_ms));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    // Progress callbacks are off unless this is cleared; without it OnProgress would never run.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text.data());

    const CURLcode code = curl_easy_perform(handle);
    error_text.resize(error_text.find('\0'));
    result.size = transfer.received;
    result.crc32 = static_cast<std::uint32_t>(transfer.crc);
    // An abandoned transfer returns the size and CRC reached so far with no verdict; the runner
    // returns without using them.
    if (transfer.abandoned) {
        outcome.abandoned = true;
        return outcome;
    }
    if (code == CURLE_OK) {
        result.outcome = FetchResult::Outcome::kOk;
    } else if (transfer.too_large) {
        result.outcome = FetchResult::Outcome::kTooLarge;
        result.message = "more than " + std::to_string(settings.max_bytes) + " bytes";
    } else if (int tftp = ServerErrorCode(code, result.message); tftp != 0) {
        result.outcome = FetchResult::Outcome::kServerError;
        result.tftp_code = tftp;
    } else {
        result.outcome = FetchResult::Outcome::kNoAnswer;
        result.message = curl_easy_strerror(code);
        if (!error_text.empty()) result.message.append(" (").append(error_text).append(")");
    }
    return outcome;
}

}  // namespace kx::sim
