// Printing the hit list from the window: the Print command, the progress
// dialog (template 1400) that shows the page being printed and offers
// "Abbruch", and the print job on the worker thread. The pages are the ones
// every front end prints (print_layout.h); they go to CUPS's default queue.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "spooler.h"
#include "template_dialog.h"

namespace vesko {

class MainWindow;

class PrintDialog : public platform::TemplateDialog {
  Q_OBJECT

 public:
  // Shows "Seite 1" and the queue's name and starts the print job.
  // REQUIRES: an open register, and the job thread free.
  PrintDialog(MainWindow& window, const platform::PrintQueue& queue);
  ~PrintDialog() override;

  // False when the job thread was busy and nothing was started.
  bool JobStarted() const { return jobStarted_; }

 protected:
  void customEvent(QEvent* event) override;
  void OnCommand(int id) override;

 private:
  MainWindow& window_;
  bool jobStarted_ = false;
};

// The Print command. Without an open register a message box says so at
// once. Otherwise the queues are looked up on the job thread, since CUPS may
// take seconds to answer; the job commands stay out of use until the answer,
// UM_QUEUES_LISTED, has come.
void PrintCommand(MainWindow& window);

// UM_QUEUES_LISTED. Without a default queue, or when CUPS could not be
// reached, a message box says why, nothing is printed and the commands come
// back. Otherwise the print dialog runs modally; the commands come back once
// the job has ended (a cancelled job still finishes its page).
void QueuesListed(MainWindow& window);

// Test seam: while set, receives on the job thread every piece of text just
// before it goes to the queue; it may block to hold the job at a chosen point.
using PrintPieceHook = std::function<void(std::string_view piece)>;
void SetPrintPieceHook(PrintPieceHook hook);

}  // namespace vesko
