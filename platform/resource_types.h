// The shapes of the program's resource tables: menus, accelerator tables and
// dialog templates, kept as plain data so that resources/ needs no Qt.
// Texts are UTF-8; "~" marks the mnemonic letter and "\t" separates a menu
// item's text from the key shown at its right.
#pragma once

#include <cstdint>
#include <span>

namespace vesko::platform {

enum class MenuEntryKind {
  kPullDown,     // an action-bar header; its items follow up to kEndPullDown
  kItem,
  kSeparator,
  kEndPullDown,
};

struct MenuEntry {
  MenuEntryKind kind;
  int id = 0;
  const char* text = "";
  bool disabled = false;  // the item's state at start
  int bitmap = 0;         // tool-bar items: the bitmap resource shown
};

struct MenuTemplate {
  int id;
  std::span<const MenuEntry> entries;
};

// Keys of an accelerator table. Virtual keys plus one character key.
enum class AccelKey { kF1, kF2, kF3, kF4, kF5, kF6, kF8, kF9, kBackspace, kDelete, kInsert, kCharA };

inline constexpr unsigned kAccelShift = 1;
inline constexpr unsigned kAccelCtrl = 2;
inline constexpr unsigned kAccelAlt = 4;

struct AccelEntry {
  AccelKey key;
  unsigned modifiers;  // kAccelShift | kAccelCtrl | kAccelAlt
  int command;
};

struct AccelTableTemplate {
  int id;
  std::span<const AccelEntry> entries;
};

// The ids of the OK and cancel commands of every dialog.
inline constexpr int DID_OK = 1;
inline constexpr int DID_CANCEL = 2;

enum class ControlKind { kPushButton, kCheckBox, kEntryField, kText, kGroupBox };

// Control styles; only those the builder honours.
inline constexpr unsigned kStyleDefault = 1 << 0;    // default push button
inline constexpr unsigned kStyleHelp = 1 << 1;       // push button asks for help, no command
inline constexpr unsigned kStyleTabStop = 1 << 2;
inline constexpr unsigned kStyleGroup = 1 << 3;
inline constexpr unsigned kStyleCentered = 1 << 4;   // text: centred horizontally
inline constexpr unsigned kStyleVCentered = 1 << 5;  // text: centred vertically
inline constexpr unsigned kStyleMnemonic = 1 << 6;   // text: "~" marks a mnemonic

// Dialog frame styles.
inline constexpr unsigned kFrameSystemMenu = 1 << 0;  // close box besides the title

// Positions and sizes in dialog units, origin at the bottom left of the dialog.
struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;
  int x, y, cx, cy;
  unsigned style = 0;
};

struct DialogTemplate {
  int id;
  const char* title;
  int x, y, cx, cy;
  unsigned frameStyle;
  std::span<const ControlTemplate> controls;
};

}  // namespace vesko::platform
