// The about box, dialog 1000: product line, version, publisher's notice.
#pragma once

#include <memory>

#include "template_dialog.h"

namespace vesko {

// Any command (OK, Enter, Esc) closes it with result 1.
std::unique_ptr<platform::TemplateDialog> CreateAboutDialog(QWidget* owner);

// Runs the about box modally; its result is of no use.
void RunAboutDialog(QWidget* owner);

}  // namespace vesko
