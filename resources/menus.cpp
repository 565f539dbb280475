// Menus 100 and 120 and accelerator table 100.
#include "resource_tables.h"
#include "talvik.h"

namespace vesko {
namespace {

using platform::AccelEntry;
using platform::AccelKey;
using platform::MenuEntry;
using Kind = platform::MenuEntryKind;
// Lets the fourth field of an entry say what its true means; the tool bar writes a plain false for
// its enabled buttons.
constexpr bool kDisabled = true;

// A flat list in display order: kPullDown opens a pull-down and the next kEndPullDown closes it,
// so each pair has to keep its items between them. The ~ stands before the mnemonic letter. The
// key named after \t is only text; the key itself works through kAccelerators, so both have to be
// changed together: "~Lernen\tF2" belongs to the kF2 entry with IDM_LEARN.
constexpr MenuEntry kActionBar[] = {
    {Kind::kPullDown, IDM_FILE, "~Datei"},
    {Kind::kItem, IDM_OPEN, "~Register öffnen"},
    {Kind::kItem, IDM_ARTICLE_NEW, "Artikel ~erfassen...\tF5"},
    {Kind::kItem, IDM_APPEND, "Daten ~anfügen"},
    {Kind::kItem, IDM_CHECK, "Daten ~überprüfen"},
    {Kind::kItem, IDM_LEARN, "~Lernen\tF2"},
    {Kind::kSeparator},
    {Kind::kItem, IDM_PRINT, "~Drucken", kDisabled},
    {Kind::kSeparator},
    {Kind::kItem, IDM_EXIT, "~Beenden\tF3"},
    {Kind::kEndPullDown},
    {Kind::kPullDown, IDM_EDIT, "~Bearbeiten"},
    {Kind::kItem, IDM_UNDO, "Rückgängig\tAlt+Backspace", kDisabled},
    {Kind::kSeparator},
    {Kind::kItem, IDM_CUT, "~Ausschneiden\tUmschalt+Entf", kDisabled},
    {Kind::kItem, IDM_COPY, "~Kopieren\tStrg+Einfg", kDisabled},
    {Kind::kItem, IDM_PASTE, "~Einfügen\tUmschalt+Einfg", kDisabled},
    {Kind::kSeparator},
    {Kind::kItem, IDM_SELECTALL, "Alles aus~wählen\tStrg+A", kDisabled},
    {Kind::kSeparator},
    {Kind::kItem, IDM_ARTICLE_EDIT, "A~rtikel bearbeiten...\tF6", kDisabled},
    {Kind::kEndPullDown},
    {Kind::kPullDown, IDM_SEARCHMENU, "~Suchen"},
    {Kind::kItem, IDM_SEARCH, "~Suche...\tF4"},
    {Kind::kSeparator},
    {Kind::kItem, IDM_LEVELDOWN, "Schwelle ~ab\tF8", kDisabled},
    {Kind::kItem, IDM_LEVELUP, "Schwelle a~uf\tF9", kDisabled},
    {Kind::kItem, IDM_LEVELMAX, "~Maximale Schwelle\tUmschalt+F9", kDisabled},
    {Kind::kSeparator},
    {Kind::kItem, IDM_PREFERENCES, "~Voreinstellung..."},
    {Kind::kEndPullDown},
    {Kind::kPullDown, IDM_HELPMENU, "~Hilfe"},
    {Kind::kItem, IDM_HELPINDEX, "~Index"},
    {Kind::kSeparator},
    {Kind::kItem, IDM_ABOUT, "Info ~über Vesko-Register..."},
    {Kind::kEndPullDown},
};

// The texts of the tool bar serve as tool tips.
constexpr MenuEntry kToolBar[] = {
    {Kind::kItem, IDT_PRINT, "Drucken", kDisabled, IDB_PRINT},
    {Kind::kItem, IDT_CUT, "Ausschneiden", kDisabled, IDB_CUT},
    {Kind::kItem, IDT_COPY, "Kopieren", kDisabled, IDB_COPY},
    {Kind::kItem, IDT_PASTE, "Einfügen", kDisabled, IDB_PASTE},
    {Kind::kItem, IDT_SEARCH, "Suche", false, IDB_SEARCH},
    {Kind::kItem, IDT_LEVELDOWN, "Schwelle ab", kDisabled, IDB_LEVELDOWN},
    {Kind::kItem, IDT_LEVELUP, "Schwelle auf", kDisabled, IDB_LEVELUP},
    {Kind::kItem, IDT_LEVELMAX, "Maximale Schwelle", kDisabled, IDB_LEVELMAX},
    {Kind::kItem, IDT_ARTICLE_NEW, "Artikel erfassen", false, IDB_ARTICLE_NEW},
    {Kind::kItem, IDT_HELP, "Hilfe", false, IDB_HELP},
};

// The ids are those of kActionBar, so a key and its menu item give the same command. The modifiers
// tell entries with the same key apart: F9 alone is IDM_LEVELUP, with Shift IDM_LEVELMAX; Insert
// copies with Ctrl and pastes with Shift. F1 is the one key the menu texts do not show.
constexpr AccelEntry kAccelerators[] = {
    {AccelKey::kF1, 0, IDM_HELPINDEX},
    {AccelKey::kF2, 0, IDM_LEARN},
    {AccelKey::kF3, 0, IDM_EXIT},
    {AccelKey::kF4, 0, IDM_SEARCH},
    {AccelKey::kF5, 0, IDM_ARTICLE_NEW},
    {AccelKey::kF6, 0, IDM_ARTICLE_EDIT},
    {AccelKey::kBackspace, platform::kAccelAlt, IDM_UNDO},
    {AccelKey::kDelete, platform::kAccelShift, IDM_CUT},
    {AccelKey::kInsert, platform::kAccelCtrl, IDM_COPY},
    {AccelKey::kInsert, platform::kAccelShift, IDM_PASTE},
    {AccelKey::kCharA, platform::kAccelCtrl, IDM_SELECTALL},
    {AccelKey::kF8, 0, IDM_LEVELDOWN},
    {AccelKey::kF9, 0, IDM_LEVELUP},
    {AccelKey::kF9, platform::kAccelShift, IDM_LEVELMAX},
};

}  // namespace

// The static is a compile-time constant, so the reference stays valid for the whole run and can be
// used even while other globals are being initialised.
const platform::MenuTemplate& ActionBarMenu() {
  static constexpr platform::MenuTemplate menu{IDM_ACTIONBAR, kActionBar};
  return menu;
}

// Unlike those of the action bar, these items stand outside any pull-down, and each names a bitmap
// in its fifth field.
const platform::MenuTemplate& ToolBarMenu() {
  static constexpr platform::MenuTemplate menu{IDM_TOOLBAR, kToolBar};
  return menu;
}

const platform::AccelTableTemplate& MainAccelerators() {
  static constexpr platform::AccelTableTemplate table{IDA_ACCELERATORS, kAccelerators};
  return table;
}

}  // namespace vesko
