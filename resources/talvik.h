// Every resource and control id of the program.
#pragma once

// Program icon and the frame's resource id.
inline constexpr int ID_MAINWND = 40;
inline constexpr int ID_TEXTAREA = 20;
inline constexpr int ID_STATUSBAR = 30;

// Action bar (menu 100) and accelerator table 100.
inline constexpr int IDM_ACTIONBAR = 100;
// The same number as the action bar; menu and accelerator table are handed out by separate
// functions, so the two do not clash.
inline constexpr int IDA_ACCELERATORS = 100;
// The numbers do not follow the menu: IDM_OPEN, the first item under this pull-down, is 111, and
// 109 and 112 are absent from the list. The position of an item comes from the table in menus.cpp.
inline constexpr int IDM_FILE = 101;
inline constexpr int IDM_APPEND = 102;
inline constexpr int IDM_CHECK = 103;
inline constexpr int IDM_LEARN = 104;
inline constexpr int IDM_EXIT = 105;
inline constexpr int IDM_EDIT = 106;
inline constexpr int IDM_SEARCHMENU = 107;
inline constexpr int IDM_SEARCH = 108;
inline constexpr int IDM_PREFERENCES = 110;
inline constexpr int IDM_OPEN = 111;
inline constexpr int IDM_HELPMENU = 113;
inline constexpr int IDM_HELPINDEX = 114;
inline constexpr int IDM_ABOUT = 115;
// The entry form: a new article, and the correction of a listed one.
inline constexpr int IDM_ARTICLE_NEW = 116;
// Starts disabled in the menu just like 190 to 198, but lies outside that run, so a range test for
// those items would miss it.
inline constexpr int IDM_ARTICLE_EDIT = 117;
inline constexpr int IDM_PRINT = 190;
inline constexpr int IDM_UNDO = 191;
inline constexpr int IDM_CUT = 192;
inline constexpr int IDM_COPY = 193;
inline constexpr int IDM_PASTE = 194;
inline constexpr int IDM_SELECTALL = 195;
inline constexpr int IDM_LEVELDOWN = 196;
inline constexpr int IDM_LEVELUP = 197;
inline constexpr int IDM_LEVELMAX = 198;

// Tool bar (menu 120) and its bitmaps.
inline constexpr int IDM_TOOLBAR = 120;
// The buttons have ids of their own: printing is 121 here and 190 in the menu. They are separate
// entries, each with its own disabled flag.
inline constexpr int IDT_PRINT = 121;
inline constexpr int IDT_CUT = 122;
inline constexpr int IDT_COPY = 123;
inline constexpr int IDT_PASTE = 124;
inline constexpr int IDT_SEARCH = 125;
inline constexpr int IDT_LEVELDOWN = 126;
inline constexpr int IDT_LEVELUP = 127;
inline constexpr int IDT_LEVELMAX = 128;
// The bar itself does not follow the numbers at this point: kToolBar lists 130 before 129.
inline constexpr int IDT_HELP = 129;
inline constexpr int IDT_ARTICLE_NEW = 130;
// Each bitmap has its button's id plus 80: 121 goes with 201, and 130 with 210. The tool bar table
// names both ids, so it does not rely on the sum.
inline constexpr int IDB_PRINT = 201;
inline constexpr int IDB_CUT = 202;
inline constexpr int IDB_COPY = 203;
inline constexpr int IDB_PASTE = 204;
inline constexpr int IDB_SEARCH = 205;
inline constexpr int IDB_LEVELDOWN = 206;
inline constexpr int IDB_LEVELUP = 207;
inline constexpr int IDB_LEVELMAX = 208;
inline constexpr int IDB_HELP = 209;
inline constexpr int IDB_ARTICLE_NEW = 210;

// About dialog.
inline constexpr int IDD_ABOUT = 1000;
// The two notice ids, 1001 and 1004, are not neighbours, so neither can be had from the other by
// adding one.
inline constexpr int IDC_ABOUT_NOTICE2 = 1001;
inline constexpr int IDC_ABOUT_OK = 1002;
inline constexpr int IDC_ABOUT_PRODUCT = 1003;
inline constexpr int IDC_ABOUT_NOTICE1 = 1004;
inline constexpr int IDC_ABOUT_VERSION = 1005;

// Search dialog; the preferences dialog's ids are 100 higher.
inline constexpr int IDD_SEARCH = 1100;
// From here to IDC_SEARCH_CUMULATIVE, dialogs.cpp writes the ids as base + 2 to base + 22 instead
// of using these names. Renumbering one here without its offset there would leave the control with
// the old id.
inline constexpr int IDC_SEARCH_KEYWORD = 1102;
inline constexpr int IDC_SEARCH_AUTHOR = 1103;
inline constexpr int IDC_SEARCH_EDITOR = 1104;
inline constexpr int IDC_SEARCH_ISSUE = 1105;
inline constexpr int IDC_SEARCH_YEAR = 1106;
inline constexpr int IDC_SEARCH_KEYWORD_LABEL = 1107;
inline constexpr int IDC_SEARCH_AUTHOR_LABEL = 1108;
inline constexpr int IDC_SEARCH_EDITOR_LABEL = 1109;
inline constexpr int IDC_SEARCH_ISSUE_LABEL = 1110;
inline constexpr int IDC_SEARCH_YEAR_LABEL = 1111;
inline constexpr int IDC_SEARCH_OUTPUT_GROUP = 1112;
inline constexpr int IDC_SEARCH_MAGAZINE_GROUP = 1113;
inline constexpr int IDC_SEARCH_OPTION_GROUP = 1114;
inline constexpr int IDC_SEARCH_SHOWKEYWORDS = 1115;  // first of the eight flags, base + 15
inline constexpr int IDC_SEARCH_CHRONOLOGICAL = 1116;
// The four boxes are Orb, Mirel, Qu and Portlin in this order, base + 17 to base + 20.
inline constexpr int IDC_SEARCH_MAGAZINE1 = 1117;
inline constexpr int IDC_SEARCH_MAGAZINE2 = 1118;
inline constexpr int IDC_SEARCH_MAGAZINE3 = 1119;
inline constexpr int IDC_SEARCH_MAGAZINE4 = 1120;
inline constexpr int IDC_SEARCH_WORDWISE = 1121;
inline constexpr int IDC_SEARCH_CUMULATIVE = 1122;
inline constexpr int IDC_SEARCH_HELP = 1123;

inline constexpr int IDD_PREFERENCES = 1200;
inline constexpr int IDC_PREF_KEYWORD = 1202;
inline constexpr int IDC_PREF_AUTHOR = 1203;
inline constexpr int IDC_PREF_EDITOR = 1204;
inline constexpr int IDC_PREF_ISSUE = 1205;
inline constexpr int IDC_PREF_YEAR = 1206;
inline constexpr int IDC_PREF_KEYWORD_LABEL = 1207;
inline constexpr int IDC_PREF_AUTHOR_LABEL = 1208;
inline constexpr int IDC_PREF_EDITOR_LABEL = 1209;
inline constexpr int IDC_PREF_ISSUE_LABEL = 1210;
inline constexpr int IDC_PREF_YEAR_LABEL = 1211;
inline constexpr int IDC_PREF_OUTPUT_GROUP = 1212;
inline constexpr int IDC_PREF_MAGAZINE_GROUP = 1213;
inline constexpr int IDC_PREF_OPTION_GROUP = 1214;
inline constexpr int IDC_PREF_SHOWKEYWORDS = 1215;
inline constexpr int IDC_PREF_CHRONOLOGICAL = 1216;
inline constexpr int IDC_PREF_MAGAZINE1 = 1217;
inline constexpr int IDC_PREF_MAGAZINE2 = 1218;
inline constexpr int IDC_PREF_MAGAZINE3 = 1219;
inline constexpr int IDC_PREF_MAGAZINE4 = 1220;
inline constexpr int IDC_PREF_WORDWISE = 1221;
inline constexpr int IDC_PREF_CUMULATIVE = 1222;
// The one id that is not 100 above its search counterpart, which would make it 1223. Code that
// turns a search id into a preferences id by adding 100 has to treat the help button apart.
inline constexpr int IDC_PREF_HELP = 998;

// Print progress dialog.
inline constexpr int IDD_PRINT = 1400;
inline constexpr int IDC_PRINT_CANCEL = 1401;
inline constexpr int IDC_PRINT_LINE1 = 1403;
inline constexpr int IDC_PRINT_PAGE = 1404;
inline constexpr int IDC_PRINT_LINE3 = 1405;
inline constexpr int IDC_PRINT_QUEUE = 1406;

// Learning and check/append progress dialog.
inline constexpr int IDD_PROGRESS = 1500;
inline constexpr int IDC_PROGRESS_CANCEL = 1502;
inline constexpr int IDC_PROGRESS_STAGE = 1503;
inline constexpr int IDC_PROGRESS_PERCENT = 1504;

// Format error dialog: eleven text lines, OK and help.
inline constexpr int IDD_FORMATERROR = 1600;
inline constexpr int IDC_FORMATERROR_LINE1 = 1601;  // 1601 to 1611
// Equal to IDC_FORMATERROR_LINE1 + 10, the id that FormatErrorLine(10) builds; the eleven ids have
// to stay consecutive and clear of OK at 1612.
inline constexpr int IDC_FORMATERROR_LINE11 = 1611;
inline constexpr int IDC_FORMATERROR_OK = 1612;
inline constexpr int IDC_FORMATERROR_HELP = 1613;

// Help panels.
inline constexpr int IDH_INDEX = 5000;
// The last three digits are not command numbers: opening a register has panel 5108 but command
// 111, while 108 is the search command.
inline constexpr int IDH_OPEN_REGISTER = 5108;
inline constexpr int IDH_APPEND = 5109;
inline constexpr int IDH_CHECK = 5110;
inline constexpr int IDH_LEARN = 5111;
inline constexpr int IDH_SEARCH = 5113;
inline constexpr int IDH_PREFERENCES = 5117;
inline constexpr int IDH_ARTICLE_FORM = 5120;
