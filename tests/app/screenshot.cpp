// vesko-screenshot OUTPUT.png [DIALOG]: opens the main window on the display
// Qt finds (run it under xvfb-run), grabs it and saves the picture. The
// result commands are switched on, as after a search, so that all nine
// tool-bar pictures show in colour. Fails when the picture lacks the window's
// parts. With a dialog template id it saves that dialog instead; the
// progress dialog (1500) with a learning stage's line, and it fails when
// that line's text is cut off at the bottom.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "command_states.h"
#include "main_window.h"
#include "resource_tables.h"
#include "status_bar.h"
#include "template_dialog.h"
#include "tool_bar.h"

namespace {

bool IsColour(const QImage& image, QPoint at, QColor colour) {
  return image.rect().contains(at) && QColor(image.pixel(at)) == colour;
}

constexpr int kProgressDialog = 1500;
constexpr int kStageText = 1503;

// The rows of dark pixels the label's text covers in the picture, against
// the rows its glyphs need: a line cut short loses the descenders of "g".
bool TextHasItsDescenders(const QImage& image, const QLabel& label) {
  const QRect area = label.geometry();
  int top = -1, bottom = -1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.rect().contains(x, y) && QColor(image.pixel(x, y)).lightness() < 96) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
    }
  }
  const int needed = label.fontMetrics().tightBoundingRect(label.text()).height();
  const int shown = top < 0 ? 0 : bottom - top + 1;
  std::fprintf(stderr, "stage line: %d rows of text shown, %d needed, label %d high, font %d\n",
               shown, needed, area.height(), label.fontMetrics().height());
  return shown + 1 >= needed && bottom < area.bottom() + 1 &&
         area.height() >= label.fontMetrics().height();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2 && argc != 3) {
    std::fputs("usage: vesko-screenshot OUTPUT.png [DIALOG]\n", stderr);
    return 2;
  }
  const QString output = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir runDir;  // no settings file: the window opens at its defaults
  QDir::setCurrent(runDir.path());

  if (argc == 3) {
    const int id = std::atoi(argv[2]);
    const vesko::platform::DialogTemplate* form = vesko::FindDialogTemplate(id);
    if (form == nullptr) return 2;
    vesko::platform::TemplateDialog dialog(*form);
    if (id == kProgressDialog) {
      dialog.SetControlText(kStageText, QStringLiteral("Titel und Schlagwörter werden gelernt..."));
      dialog.SetControlText(kStageText + 1, QStringLiteral("42 %"));
    }
    dialog.show();
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    const QImage image = dialog.grab().toImage();
    if (!image.save(output, "PNG")) return 1;
    if (id == kProgressDialog && !TextHasItsDescenders(image, *dialog.Text(kStageText))) return 1;
    return 0;
  }

  vesko::MainWindow window;
  window.Start();
  vesko::EnableResultCommands(window.Menus());
  QEventLoop settle;  // let the window appear and paint
  QTimer::singleShot(800, &settle, &QEventLoop::quit);
  settle.exec();

  const QImage image = window.grab().toImage();
  if (!image.save(output, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
    return 1;
  }
  // The parts the picture must show, where the window has them.
  const QPoint status = window.Status()->mapTo(&window, QPoint(5, 12));
  const QPoint text = window.TextArea()->mapTo(&window, QPoint(40, 40));
  const bool ok = IsColour(image, status, QColor(204, 204, 204)) &&
                  IsColour(image, text, Qt::white) && window.menuBar()->isVisible() &&
                  window.menuBar()->height() > 0 && window.ToolBarWidget()->height() >= 36;
  if (!ok) {
    std::fprintf(stderr, "status %s at %d,%d, text %s, menu bar %d high, tool bar %d high\n",
                 qPrintable(QColor(image.pixel(status)).name()), status.x(), status.y(),
                 qPrintable(QColor(image.pixel(text)).name()), window.menuBar()->height(),
                 window.ToolBarWidget()->height());
  }
  std::printf("%s: %dx%d\n", qPrintable(output), image.width(), image.height());
  return ok ? 0 : 1;
}
