// The modem test's own overhead: a full test of a healthy modem on the AT modem peer, less the
// waits the test makes by design (1 s after the first CR of the probe, 5 s after AT+CMGS for an
// error that may follow the prompt, twice 100 ms around the ESC that abandons the message).
// What remains is the console's own work plus the peer's answering time; the reference is the
// same dialogue typed by a plain script (bench/modem/plain_dialogue.py), which costs the same
// peer time. Budget: overhead under 50 ms for a full test.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "modem/modem.h"
#include "tests/modem/modem_fixture.h"
#include "tests/modem/modem_peer.h"
#include "ui/testhost.h"

namespace {

constexpr double kDesignedWaitsMs = 1000 + 5000 + 2 * 100;

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_ModemTestOverhead(benchmark::State& state) {
    ModemDir dir;
    ModemPeer peer;
    // No answer to the ESC that abandons the message (as many modems do): an answer to it would
    // be read in place of the AT's, and the AT's would end the next test's first wait early.
    if (!peer.Start(dir.Com(3), R"({"escReply": ""})")) {
        state.SkipWithError("the AT modem peer did not start");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        TestHost host;
        host.AnswerNext(IDOK);
        host.AnswerNext(IDOK);
        auto start = std::chrono::steady_clock::now();
        int passed = TestModem(nullptr, "COM3:", "");
        double ms = Ms(std::chrono::steady_clock::now() - start);
        if (!passed) state.SkipWithError("the modem test failed");
        state.SetIterationTime((ms - kDesignedWaitsMs) / 1000);
        total += ms;
    }
    state.counters["full_test_ms"] = total / double(state.iterations());
    state.counters["designed_waits_ms"] = kDesignedWaitsMs;
}
BENCHMARK(BM_ModemTestOverhead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainScriptDialogue(benchmark::State& state) {
    ModemDir dir;
    ModemPeer peer;
    if (!peer.Start(dir.Com(3))) {
        state.SkipWithError("the AT modem peer did not start");
        return;
    }
    std::string command =
        "python3 " + std::string(VELM_SOURCE_DIR) + "/bench/modem/plain_dialogue.py " + dir.Com(3);
    for (auto _ : state) {
        FILE* p = popen(command.c_str(), "r");
        double ms = -1;
        if (!p || fscanf(p, "%lf", &ms) != 1) ms = -1;
        if (p) pclose(p);
        if (ms < 0) {
            state.SkipWithError("the plain dialogue failed");
            break;
        }
        state.SetIterationTime(ms / 1000);
    }
}
BENCHMARK(BM_PlainScriptDialogue)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
