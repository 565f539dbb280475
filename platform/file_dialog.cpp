#include "file_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include "template_dialog.h"

namespace vesko::platform {
namespace {

FileDialogHandler& Handler() {
  static FileDialogHandler handler;
  return handler;
}

std::optional<QString> ShowQtFileDialog(const FileDialogRequest& request) {
  // Qt's own dialog, not the desktop's: it can carry the help button, and it
  // looks and answers the same everywhere.
  QFileDialog dialog(DialogAnchor(), request.title,
                     request.folder.isEmpty() ? QDir::currentPath() : request.folder);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(request.mayBeNew ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilter(request.pattern);
  dialog.setWindowModality(Qt::ApplicationModal);
  if (request.help) {
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
      buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole);
      QObject::connect(buttons, &QDialogButtonBox::helpRequested, &dialog, request.help);
    }
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), &dialog);
    QObject::connect(f1, &QShortcut::activated, &dialog, request.help);
  }
  // The file name field starts with the pattern, selected, so that typing a
  // name replaces it.
  if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    name->setText(request.pattern);
    name->selectAll();
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return QFileInfo(files.front()).absoluteFilePath();
}

}  // namespace

std::optional<QString> ChooseFile(const FileDialogRequest& request) {
  if (Handler()) return Handler()(request);
  return ShowQtFileDialog(request);
}

void SetFileDialogHandler(FileDialogHandler handler) { Handler() = std::move(handler); }

}  // namespace vesko::platform
