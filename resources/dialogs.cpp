// Dialog templates. Positions and sizes in dialog units, origin bottom left.
#include "resource_tables.h"
#include "talvik.h"

namespace vesko {
namespace {

using platform::ControlTemplate;
using platform::DialogTemplate;
using Kind = platform::ControlKind;
using platform::kFrameSystemMenu;
using platform::kStyleCentered;
using platform::kStyleDefault;
using platform::kStyleGroup;
using platform::kStyleHelp;
using platform::kStyleMnemonic;
using platform::kStyleTabStop;
using platform::kStyleVCentered;

// Each of the eight check boxes in the search form carries the group flag, not just the first of a
// column.
constexpr unsigned kCheck = kStyleTabStop | kStyleGroup;
// Labels have no tab stop, so Tab passes from entry field to entry field without halting at the
// texts beside them.
constexpr unsigned kLabel = kStyleVCentered | kStyleMnemonic;
// For the about texts whose boxes are 11 or 12 units high; the 8-unit ones are centred
// horizontally only.
constexpr unsigned kCentred = kStyleCentered | kStyleVCentered;

constexpr ControlTemplate kAboutControls[] = {
    {IDC_ABOUT_OK, Kind::kPushButton, "OK", 104, 8, 40, 14,
     kStyleDefault | kStyleTabStop | kStyleGroup},
    {IDC_ABOUT_PRODUCT, Kind::kText, "Vesko-Register für Linux", 0, 60, 248, 11, kCentred},
    {IDC_ABOUT_VERSION, Kind::kText, "Version %s", 0, 52, 248, 8, kStyleCentered},
    {IDC_ABOUT_NOTICE1, Kind::kText, "Ein Register für Zeitschriftenartikel", 0, 36, 248, 12,
     kCentred},
    {IDC_ABOUT_NOTICE2, Kind::kText, "Herausgegeben vom Vesko-Register-Projekt", 0, 28, 248, 8,
     kStyleCentered},
};

// The search and the preferences dialog share their form; `base` is 1100 or 1200.
// All four magazines have a box, in the magazines' order; "O~rb" because
// Alt+O belongs to OK.
#define VESKO_SEARCH_FORM(base, help)                                                         \
  {base + 2, Kind::kEntryField, "", 62, 107, 212, 8, kStyleTabStop},                          \
      {base + 3, Kind::kEntryField, "", 62, 91, 212, 8, kStyleTabStop},                       \
      {base + 4, Kind::kEntryField, "", 62, 75, 20, 8, kStyleTabStop},                        \
      {base + 5, Kind::kEntryField, "", 150, 75, 20, 7, kStyleTabStop},                       \
      {base + 6, Kind::kEntryField, "", 254, 75, 20, 7, kStyleTabStop},                       \
      {base + 15, Kind::kCheckBox, "Schlagwortfel~d", 16, 49, 77, 10, kCheck},                \
      {base + 16, Kind::kCheckBox, "chro~nologisch", 16, 37, 70, 9, kCheck},                  \
      {base + 17, Kind::kCheckBox, "O~rb", 112, 49, 36, 10, kCheck},                          \
      {base + 18, Kind::kCheckBox, "~Mirel", 152, 49, 40, 10, kCheck},                        \
      {base + 19, Kind::kCheckBox, "~Qu", 112, 37, 36, 10, kCheck},                           \
      {base + 20, Kind::kCheckBox, "~Portlin", 152, 37, 44, 10, kCheck},                      \
      {base + 21, Kind::kCheckBox, "~wortweise", 212, 49, 57, 10, kCheck},                    \
      {base + 22, Kind::kCheckBox, "~kumuliert", 212, 37, 53, 10, kCheck},                    \
      {platform::DID_OK, Kind::kPushButton, "~OK", 8, 7, 51, 14,                           \
       kStyleDefault | kStyleTabStop},                                                        \
      {platform::DID_CANCEL, Kind::kPushButton, "~Abbruch", 65, 7, 51, 14, kStyleTabStop}, \
      {help, Kind::kPushButton, "~Hilfe", 120, 7, 51, 14, kStyleHelp | kStyleTabStop},        \
      {base + 7, Kind::kText, "Schlagwort", 8, 105, 48, 12, kLabel},                          \
      {base + 8, Kind::kText, "Autor", 8, 89, 24, 12, kLabel},                                \
      {base + 9, Kind::kText, "Redakteur", 8, 73, 44, 12, kLabel},                            \
      {base + 10, Kind::kText, "Heftnummer", 96, 73, 51, 12, kLabel},                         \
      {base + 11, Kind::kText, "Jahrgang", 212, 73, 39, 12, kLabel},                          \
      {base + 12, Kind::kGroupBox, "Ausgabeoptionen", 8, 29, 92, 40},                         \
      {base + 13, Kind::kGroupBox, "Zeitschriften", 104, 29, 96, 40},                         \
      {base + 14, Kind::kGroupBox, "Suchoptionen", 204, 29, 72, 40}

// Each id is the base plus a fixed offset, and the offsets have to agree with talvik.h: 1100 + 2
// is IDC_SEARCH_KEYWORD, 1100 + 15 is IDC_SEARCH_SHOWKEYWORDS. The compiler does not compare the
// two, so renumbering a control means changing both places. The help id is a separate argument
// because it does not have the same offset in both dialogs.
constexpr ControlTemplate kSearchControls[] = {VESKO_SEARCH_FORM(IDD_SEARCH, IDC_SEARCH_HELP)};
// The same offsets from 1200 give the IDC_PREF_ ids, for example 1200 + 20 = 1220 for the fourth
// magazine box. Help is 998, which lies below the base.
constexpr ControlTemplate kPreferencesControls[] = {
    VESKO_SEARCH_FORM(IDD_PREFERENCES, IDC_PREF_HELP)};
#undef VESKO_SEARCH_FORM

// The texts span the dialog's full width of 168, so centring them centres them in the window. They
// run from y 60 down to 24 in steps of 12, since y grows upwards. Two still contain a %s that has
// to be filled in before display.
constexpr ControlTemplate kPrintControls[] = {
    {IDC_PRINT_CANCEL, Kind::kPushButton, "~Abbruch", 56, 4, 52, 14, kStyleTabStop},
    {IDC_PRINT_LINE1, Kind::kText, "Drucken der", 0, 60, 168, 8, kStyleCentered},
    {IDC_PRINT_PAGE, Kind::kText, "%s", 0, 48, 168, 8, kStyleCentered},
    {IDC_PRINT_LINE3, Kind::kText, "auf dem Drucker", 0, 36, 168, 8, kStyleCentered},
    {IDC_PRINT_QUEUE, Kind::kText, "angeschlossen an %s", 0, 24, 168, 8, kStyleCentered},
};

// The button is centred by its numbers: 84 + 48 / 2 = 108, half of the width 216.
constexpr ControlTemplate kProgressControls[] = {
    {IDC_PROGRESS_CANCEL, Kind::kPushButton, "~Abbruch", 84, 4, 48, 14, kStyleTabStop},
    {IDC_PROGRESS_STAGE, Kind::kText, "%s", 0, 32, 216, 7, kStyleCentered},
    {IDC_PROGRESS_PERCENT, Kind::kText, "%s", 0, 20, 216, 7, kStyleCentered},
};

// Builds one text line for an index from 0 to 10: index 0 has id 1601, index 10 has 1611. Index 11
// would already take the id of the OK button, 1612. The offset is subtracted because y counts from
// the bottom edge, so a higher index stands lower.
constexpr ControlTemplate FormatErrorLine(int index) {
  return {IDC_FORMATERROR_LINE1 + index, Kind::kText, "", 16, 152 - 15 * index, 390, 8, 0};
}

constexpr ControlTemplate kFormatErrorControls[] = {
    FormatErrorLine(0), FormatErrorLine(1), FormatErrorLine(2), FormatErrorLine(3),
    FormatErrorLine(4), FormatErrorLine(5), FormatErrorLine(6), FormatErrorLine(7),
    FormatErrorLine(8), FormatErrorLine(9), FormatErrorLine(10),
    {IDC_FORMATERROR_OK, Kind::kPushButton, "OK", 13, 8, 40, 14,
     kStyleDefault | kStyleTabStop},
    {IDC_FORMATERROR_HELP, Kind::kPushButton, "Hilfe", 57, 8, 40, 14, kStyleTabStop},
};

// The print and progress dialogs have frame flags 0 and so no system menu; their cancel button is
// the only button they offer. Ids have to differ, because the search below stops at the first
// match.
constexpr DialogTemplate kDialogs[] = {
    {IDD_ABOUT, "Info über Vesko-Register", 30, 56, 250, 74, kFrameSystemMenu, kAboutControls},
    {IDD_SEARCH, "Suchen", 43, 44, 284, 123, kFrameSystemMenu, kSearchControls},
    {IDD_PREFERENCES, "Voreinstellungen für Suchen", 43, 44, 284, 123, kFrameSystemMenu,
     kPreferencesControls},
    {IDD_PRINT, "Drucken", 72, 92, 168, 72, 0, kPrintControls},
    {IDD_PROGRESS, "Lernen", 64, 84, 216, 45, 0, kProgressControls},
    {IDD_FORMATERROR, "Fehler beim Lesen der Daten", 11, 5, 406, 160, kFrameSystemMenu,
     kFormatErrorControls},
};

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// freed. Callers have to expect nullptr: 1300, for example, lies between known ids but has no
// template.
const platform::DialogTemplate* FindDialogTemplate(int id) {
  // By reference, because the entry's address is returned; the address of a copy would dangle.
  for (const DialogTemplate& dialog : kDialogs) {
    if (dialog.id == id) return &dialog;
  }
  return nullptr;
}

}  // namespace vesko
