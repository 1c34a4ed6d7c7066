// What a run must show: the quiet exit, the exact request, the session hash computed with BCrypt
// (not the program's own code), and the ordinary run against its own listener.
#include "expectations.h"

#include <bcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <utility>

namespace hook_test {

// ASSERT_TRUE ends only this function when the program did not start, because the remaining fields
// would then hold just their defaults; the caller carries on. The later checks are EXPECTs, so one
// run reports each rule it broke.
void expect_quiet_exit(const run_result &r, size_t stdin_size) {
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timed_out) << "still running after " << r.elapsed.count() << " ms";
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.out.size(), 0u) << "stdout: " << r.out;
    EXPECT_EQ(r.err.size(), 0u) << "stderr: " << r.err;
    EXPECT_TRUE(r.writer_finished)
        << "stdin writer error " << r.stdin_error << " after " << r.stdin_written << " bytes";
    EXPECT_EQ(r.stdin_written, stdin_size);
}

// An unavailable BCrypt gives an empty string, which cannot equal a 16-digit session hash, so the
// caller's comparison fails as well.
std::string expected_hash(const bytes &salt, const std::string &id) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[32] = {};
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
        BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) != 0) {
        ADD_FAILURE() << "BCrypt SHA-256 unavailable";
        return {};
    }
    // Joined with no separator or length: salt "ab" with id "c" hashes the same three bytes as
    // salt "a" with id "bc".
    const bytes message = salt + id;
    BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char *>(message.data())),
                   ULONG(message.size()), 0);
    BCryptFinishHash(hash, digest, sizeof digest, 0);
    BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // High nibble first: a byte 0xa7 gives 'a' and then '7'. Eight bytes make the 16 digits that
    // parse_request demands of "session_hash".
    for (int i = 0; i < 8; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Works in two steps: the body must match the event's form, then the whole request is rebuilt
// around that body and compared byte for byte. `why` is written only on failure.
std::optional<posted_event> parse_request(const bytes &request, uint16_t port, std::string *why) {
    const size_t end = request.find("\r\n\r\n");
    if (end == bytes::npos) {
        *why = "no end of headers in: " + request;
        return std::nullopt;
    }
    const bytes body = request.substr(end + 4);
    // The raw strings need the "re" delimiter because the pattern itself contains )" which would
    // end a plain raw string. regex_match covers the whole body, so a missing field, another order
    // or a trailing byte fails.
    static const std::regex shape(R"re(\{"kind":"([a-z_]+)","source":"([a-z_]+)",)re"
                                  R"re("session_hash":"([0-9a-f]{16})","ts":(-?[0-9]+)\})re");
    std::smatch m;
    if (!std::regex_match(body, m, shape)) {
        *why = "body not of the event's form: " + body;
        return std::nullopt;
    }
    // Content-Length is taken from the body that arrived, so a wrong length in the request shows
    // up as a difference here.
    const bytes expected =
        "POST /event HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    if (request != expected) {
        *why = "request bytes differ:\n" + request + "\nexpected:\n" + expected;
        return std::nullopt;
    }
    return posted_event{m[1], m[2], m[3], std::stoll(m[4])};
}

std::optional<posted_event> single_event(const std::vector<connection> &conns, uint16_t port,
                                         const run_result &run) {
    if (conns.size() != 1) {
        ADD_FAILURE() << "expected one connection, got " << conns.size() << " (run took "
                      << run.elapsed.count() << " ms)";
        return std::nullopt;
    }
    std::string why;
    std::optional<posted_event> event = parse_request(conns[0].request, port, &why);
    if (!event) {
        ADD_FAILURE() << why << " (run took " << run.elapsed.count() << " ms)";
        return std::nullopt;
    }
    // The clocks count whole seconds, so equality is allowed at both ends: a run within one second
    // has clock_before, ts and clock_after all the same.
    EXPECT_GE(event->ts, run.clock_before);
    EXPECT_LE(event->ts, run.clock_after);
    return event;
}

// `id` and `event` go into the JSON unescaped, so a caller passes text that is already valid
// inside a JSON string. The id appears twice, in session_id and in the transcript path.
bytes claude_input(const std::string &id, const std::string &event) {
    return "{\n"
           "  \"session_id\": \"" +
           id +
           "\",\n"
           "  \"transcript_path\": "
           "\"C:\\\\Users\\\\ana\\\\.claude\\\\projects\\\\C--work-demo\\\\" +
           id +
           ".jsonl\",\n"
           "  \"cwd\": \"C:\\\\work\\\\demo\",\n"
           "  \"permission_mode\": \"default\",\n"
           "  \"hook_event_name\": \"" +
           event +
           "\",\n"
           "  \"prompt\": \"Fix the failing test in src\\\\main.rs\"\n"
           "}\n";
}

bytes codex_input(const std::string &id, const std::string &event) {
    return "{\"session_id\":\"" + id +
           "\",\"transcript_path\":null,\"cwd\":\"C:\\\\work\\\\demo\",\"hook_event_name\":\"" +
           event + "\",\"model\":\"gpt-5-codex\"}";
}

std::map<std::wstring, std::optional<std::wstring>> env_for(const std::wstring &home,
                                                            const std::wstring &url) {
    return {{L"LUMENBROOK_HOME", home}, {L"LUMENBROOK_EVENT_URL", url}};
}

// Leaves the event URL out; run_served fills it in once its listener has a port. An empty `home`
// sets the variable to an empty value, which differs from unsetting it.
run_plan plan_for(std::vector<std::wstring> args, bytes input, const std::wstring &home) {
    run_plan plan;
    plan.args = std::move(args);
    plan.input = std::move(input);
    plan.pad_to_one_mib = false;
    plan.env[L"LUMENBROOK_HOME"] = home;
    return plan;
}

size_t stdin_size(const run_plan &plan) {
    if (!plan.stdin_file.empty()) return plan.input.size(); // the file is read, not written
    // Mirrors the padding in run_hook: 300 bytes of input become 1048576, while 2 MiB stay as they
    // are.
    return plan.pad_to_one_mib ? std::max(plan.input.size(), one_mib) : plan.input.size();
}

std::wstring delivery_off(uint16_t port) {
    return L"http://127.0.0.1:" + std::to_wstring(port) + L"/event?off";
}

served_run run_served(run_plan plan, server_mode mode, url_form url, ms bound) {
    listener server(mode);
    EXPECT_TRUE(server.ok()) << "no listener";
    // Replaces an event URL the plan may already carry, since the port is known only after the
    // listener is bound.
    plan.env[L"LUMENBROOK_EVENT_URL"] = url != nullptr ? url(server.port()) : server.url();
    served_run r;
    r.run = run_hook(plan, bound);
    // finish() joins the handler threads, so the connections are complete before anything looks at
    // them.
    r.conns = server.finish();
    r.port = server.port();
    expect_quiet_exit(r.run, stdin_size(plan));
    return r;
}

} // namespace hook_test
