// The protocol of a long session (60 points) laid out and written as PDF, and its CSV.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include "app/protocol_pdf.h"
#include "protocol_sample.h"

namespace {

namespace verify = tavrel::verify;

// Both benchmarks use this many sample points, so the PDF and CSV timings cover the same protocol.
constexpr int kPoints = 60;

void BM_ProtocolPdf60Points(benchmark::State& state) {
    // The sample protocol and the output path are built once, before the timed loop, so only the
    // writing is measured; every iteration overwrites the same file in the temp folder.
    const verify::ProtocolData protocol = tavrel::test::SampleProtocol(kPoints);
    const QString path = QDir::temp().filePath(QStringLiteral("tavrel-protocol-bench.pdf"));
    for (auto _ : state) {
        // The two members after the protocol are left default-constructed.
        const tavrel::app::SavedFile saved = tavrel::app::WriteProtocolPdf({protocol, {}, {}}, path);
        if (!saved.error.isEmpty()) {
            // The first failed write marks the benchmark as errored and ends it; no further
            // iterations run.
            state.SkipWithError(saved.error.toStdString().c_str());
            return;
        }
    }
    // The size of the last file written is read after the loop, outside the timing, and reported
    // as the "bytes" counter.
    state.counters["bytes"] = static_cast<double>(QFileInfo(path).size());
}
BENCHMARK(BM_ProtocolPdf60Points)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProtocolCsv60Points(benchmark::State& state) {
    const verify::ProtocolData protocol = tavrel::test::SampleProtocol(kPoints);
    const QString path = QDir::temp().filePath(QStringLiteral("tavrel-protocol-bench.csv"));
    for (auto _ : state) {
        // Only the call is timed; its result is kept alive but not checked, so a failed CSV write
        // goes unnoticed here.
        benchmark::DoNotOptimize(tavrel::app::WriteProtocolCsv(protocol, path));
    }
}
BENCHMARK(BM_ProtocolCsv60Points)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Fonts and the PDF writer need a GUI application; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // A platform the user chose is kept; this must be set before QGuiApplication is
        // constructed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    // The Qt application is built first, so it can take its own options out of argc/argv before
    // the benchmark library parses the rest.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
