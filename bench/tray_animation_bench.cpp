// The tray's run animation: what one step of the icon costs (a frame handed to the tray at the
// size a panel asks for), and what drawing a frame for the first time costs.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>

#include <vector>

#include "app/app_icons.h"

namespace {

constexpr int kFrames = 37;

std::vector<QIcon> Frames() {
    std::vector<QIcon> frames;
    for (int index = 1; index <= kFrames; ++index) frames.push_back(adrelon::app::TrayFrameIcon(index, kFrames + 1));
    return frames;
}

// A step of the running animation, the frames drawn before.
void BM_AnimationStep(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    std::vector<QIcon> frames = Frames();
    for (const QIcon& frame : frames) frame.pixmap(size);
    int step = 0;
    for (auto _ : state) benchmark::DoNotOptimize(frames[step++ % kFrames].pixmap(size).cacheKey());
}
BENCHMARK(BM_AnimationStep)->Arg(22)->Arg(48);

// A frame drawn for the first time at a size.
void BM_FirstDraw(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<QIcon> frames = Frames();
        state.ResumeTiming();
        benchmark::DoNotOptimize(frames.front().pixmap(22).cacheKey());
    }
}
BENCHMARK(BM_FirstDraw);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
