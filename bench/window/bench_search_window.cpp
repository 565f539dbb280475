// The window program's search as a user sees it, on the full-size generated
// register (16,376 articles) and a query of more than 1,000 hits (1,618): the time
// from confirming the search dialog to the first 28 lines painted, and to
// the whole listing in the text area; then the engine's share, the same search
// and listing into a sink that keeps nothing. Runs the real main window; start it on
// a display (xvfb-run) or with QT_QPA_PLATFORM=offscreen.
//
//   bench_search_window [RUNS]
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include "hit_list.h"
#include "learning.h"
#include "main_window.h"
#include "message_box.h"
#include "modal_dialog.h"
#include "register_files.h"
#include "register_generator.h"
#include "result_window.h"
#include "search.h"
#include "search_dialog.h"
#include "talvik.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  const std::string path = dir.filePath(QStringLiteral("BENCH.FRM")).toStdString();
  {
    const std::string bytes = vesko::demo::GenerateRegister(16376);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  if (vesko::LearnRegister(path, {}) != vesko::kOk) return std::fputs("learning failed\n", stderr), 1;

  vesko::MainWindow window;
  window.State().registerPath = path;
  window.State().noSettings = false;
  window.resize(800, 600);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return std::fputs("no window\n", stderr), 1;

  // A box would wait for a person; a listing that needs one is no benchmark.
  vesko::platform::SetMessageBoxHandler([](const vesko::platform::MessageBoxRequest& box) {
    std::fprintf(stderr, "message box: %s\n", qPrintable(box.text));
    std::exit(1);
    return vesko::platform::MessageAnswer::kOk;
  });

  Clock::time_point confirmed, firstScreen, listed;
  bool done = false;
  vesko::platform::SetModalDialogHandler([&](QDialog& dialog) {
    auto& form = static_cast<vesko::SearchFormDialog&>(dialog);
    form.EntryField(IDC_SEARCH_KEYWORD)->setText(QStringLiteral("daten"));
    form.CheckBox(IDC_SEARCH_WORDWISE)->setChecked(false);
    form.CheckBox(IDC_SEARCH_SHOWKEYWORDS)->setChecked(false);
    form.CheckBox(IDC_SEARCH_MAGAZINE1)->setChecked(true);
    form.CheckBox(IDC_SEARCH_MAGAZINE3)->setChecked(true);
    static_cast<QPushButton*>(form.Control(vesko::platform::DID_OK))->click();
    confirmed = Clock::now();
    return dialog.result();
  });
  window.Results().firstScreenShown = [&] { firstScreen = Clock::now(); };
  window.Results().listingShown = [&] {
    listed = Clock::now();
    done = true;
  };

  std::vector<double> first, whole;
  double openingFirst = 0, openingWhole = 0;
  for (int run = 0; run <= runs; ++run) {
    done = false;
    window.OnCommand(IDM_SEARCH);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (run == 0) {  // this one opens the register as well
      openingFirst = Ms(firstScreen - confirmed);
      openingWhole = Ms(listed - confirmed);
      continue;
    }
    first.push_back(Ms(firstScreen - confirmed));
    whole.push_back(Ms(listed - confirmed));
  }
  const vesko::Database& db = *window.State().openRegister;
  std::printf("register: %d articles; query 'daten' (parts of words): %d hits, %lld characters\n",
              static_cast<int>(db.files.articleCount), static_cast<int>(db.search.hitsListed),
              static_cast<long long>(window.TextArea()->document()->characterCount() - 1));
  std::printf("first search (opens the register): first screen %.1f ms, whole listing %.1f ms\n",
              openingFirst, openingWhole);
  std::printf("median of %d searches: first screen %.1f ms, whole listing %.1f ms\n", runs,
              Median(first), Median(whole));

  // The engine's share: the same search and listing into a sink that keeps nothing.
  vesko::Database& engine = *window.State().openRegister;
  const vesko::SearchRequest request = window.State().currentSearch;
  // The idle window holds no lock on the register: taken back as a job would.
  if (vesko::TakeRegisterBack(engine.files) != vesko::kOk) {
    return std::fputs("register not taken back\n", stderr), 1;
  }
  std::vector<double> engineRuns;
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    if (vesko::RunSearch(engine, request) != vesko::kOk ||
        vesko::ListHits(engine, [](std::string_view) { return true; }, request) != vesko::kOk) {
      return std::fputs("search failed\n", stderr), 1;
    }
    engineRuns.push_back(Ms(Clock::now() - start));
  }
  std::printf("median of %d: search and listing of the same hits into no text area %.2f ms\n",
              runs, Median(engineRuns));
  vesko::platform::SetModalDialogHandler({});
  return 0;
}
