// Building a tree node by node with AddChild: the time per node should not
// grow with the size of the tree (10 thousand to 1 million nodes).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "platform/gui/forms.h"
#include "treeview/stringtree.h"

namespace {

using namespace treeview;

// One application object, on Qt's off-screen platform.
void EnsureApplication() {
  static bool done = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "kestrel_bench";
    static char* argv[] = {name, nullptr};
    platform::gui::Application()->Initialize(argc, argv);
    return true;
  }();
  (void)done;
}

void BM_TreeAddChild(benchmark::State& state) {
  const auto count = static_cast<int64_t>(state.range(0));
  const bool inForm = state.range(1) != 0;
  EnsureApplication();
  for (auto _ : state) {
    state.PauseTiming();
    platform::gui::TForm* form = nullptr;
    std::unique_ptr<TLatticeStringTree> tree = std::make_unique<TLatticeStringTree>(nullptr);
    tree->SetNodeDataSize(sizeof(int64_t));
    if (inForm) {
      form = platform::gui::CreateForm<platform::gui::TForm>(nullptr);
      form->SetBounds(0, 0, 400, 300);
      tree->SetParent(form);
      tree->SetAlign(platform::gui::TAlign::alClient);
      tree->Header().Columns().Add()->SetWidth(200);
      form->Show();
    }
    state.ResumeTiming();
    // Top-level nodes with a child each, as the product lists are built.
    for (int64_t i = 0; i < count / 2; ++i) {
      PLatticeNode n = tree->AddChild(nullptr);
      *tree->GetNodeData<int64_t>(n) = i;
      tree->AddChild(n);
    }
    benchmark::DoNotOptimize(tree->TotalCount());
    state.PauseTiming();
    tree.reset();
    if (form) form->Free();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TreeAddChild)
    ->Args({10'000, 0})
    ->Args({100'000, 0})
    ->Args({1'000'000, 0})
    // On a shown form every addition also updates the scroll bars.
    ->Args({10'000, 1})
    ->Args({100'000, 1})
    ->ArgNames({"nodes", "form"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
