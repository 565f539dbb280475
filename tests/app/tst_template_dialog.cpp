// Dialogs built from the dialog templates: every control by its id, placed
// in dialog units from the bottom left, commands and help routed apart.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <cmath>

#include "resource_tables.h"
#include "template_dialog.h"

using vesko::platform::ControlKind;
using vesko::platform::TemplateDialog;

namespace {

// Records what the dialog procedure receives.
class RecordingDialog : public TemplateDialog {
 public:
  using TemplateDialog::TemplateDialog;
  // Kept in order of arrival, since the tests compare the sequence and not just the count.
  QList<int> commands;
  int helpRequests = 0;

 protected:
  // The base class is not called, so a command closes nothing and the dialog can take several
  // clicks and keys in one test. The default behaviour is tested with a plain TemplateDialog
  // instead.
  void OnCommand(int id) override { commands.append(id); }
  void OnHelp() override { ++helpRequests; }
};

const char* KindClass(ControlKind kind) {
  switch (kind) {
    case ControlKind::kPushButton: return "QPushButton";
    case ControlKind::kCheckBox: return "QCheckBox";
    case ControlKind::kEntryField: return "QLineEdit";
    case ControlKind::kGroupBox: return "QGroupBox";
    case ControlKind::kText: return "QLabel";
  }
  // Reached only by a value that is no enumerator. The empty name matches no widget class, so the
  // comparison fails there.
  return "";
}

}  // namespace

class TestTemplateDialog : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { QVERIFY(QApplication::topLevelWidgets().isEmpty()); }

  // Each row gives a template's number and all its control ids. Because the test also compares the
  // counts, a control added to a template has to be added here too.
  void everyControlIsReachableByItsId_data() {
    QTest::addColumn<int>("dialog");
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("about") << 1000 << QList<int>{1001, 1002, 1003, 1004, 1005};
    QTest::newRow("search") << 1100
                            << QList<int>{1, 2, 1102, 1103, 1104, 1105, 1106, 1107, 1108, 1109, 1110, 1111,
                                          1112, 1113, 1114, 1115, 1116, 1117, 1118, 1119, 1120, 1121,
                                          1122, 1123};
    QTest::newRow("preferences") << 1200
                                 << QList<int>{1, 2, 998, 1202, 1203, 1204, 1205, 1206, 1207, 1208, 1209, 1210,
                                               1211, 1212, 1213, 1214, 1215, 1216, 1217, 1218, 1219, 1220,
                                               1221, 1222};
    QTest::newRow("print") << 1400 << QList<int>{1401, 1403, 1404, 1405, 1406};
    QTest::newRow("progress") << 1500 << QList<int>{1502, 1503, 1504};
    QTest::newRow("format error") << 1600
                                  << QList<int>{1601, 1602, 1603, 1604, 1605, 1606, 1607, 1608, 1609, 1610,
                                                1611, 1612, 1613};
  }

  void everyControlIsReachableByItsId() {
    QFETCH(int, dialog);
    QFETCH(QList<int>, ids);
    const vesko::platform::DialogTemplate* form = vesko::FindDialogTemplate(dialog);
    // Has to come before the dialog is built, which dereferences the pointer.
    QVERIFY(form != nullptr);
    TemplateDialog built(*form);
    QCOMPARE(built.TemplateId(), dialog);
    QCOMPARE(static_cast<qsizetype>(form->controls.size()), ids.size());
    for (int id : ids) {
      QWidget* control = built.Control(id);
      QVERIFY2(control != nullptr, qPrintable(QString::number(id)));
      // Each control also carries its id in decimal as its object name, and both ways of finding
      // it must lead to the same widget.
      QCOMPARE(built.findChild<QWidget*>(QString::number(id)), control);
    }
    for (const auto& control : form->controls) {
      // className() gives the exact class, so a subclass with its own Q_OBJECT would not match.
      // QCOMPARE compares the text of two C strings, not their addresses.
      QCOMPARE(built.Control(control.id)->metaObject()->className(), KindClass(control.kind));
    }
  }

  // "Schlagwörter", "gelernt": a line holds the font's descenders at any size.
  void textLinesHoldTheFontsFullHeight_data() {
    QTest::addColumn<int>("pointSize");
    QTest::newRow("small") << 7;
    // 0 stands for the application's font as it is; the test sets a size only when it is above 0.
    QTest::newRow("default") << 0;
    QTest::newRow("large") << 21;
  }

  void textLinesHoldTheFontsFullHeight() {
    QFETCH(int, pointSize);
    const QFont previous = QApplication::font();
    QFont font = previous;
    if (pointSize > 0) font.setPointSize(pointSize);
    // Set before the dialogs are built, so that they are laid out with this font. It applies to
    // the whole application, so it is put back at the end for the tests that follow.
    QApplication::setFont(font);
    for (int dialog : {1400, 1500, 1600}) {
      TemplateDialog built(*vesko::FindDialogTemplate(dialog));
      // The height is ascent plus descent, so a label at least this high does not cut the tails of
      // g or p.
      const int full = built.fontMetrics().height();
      for (QLabel* label : built.findChildren<QLabel*>()) {
        QVERIFY2(label->height() >= full,
                 qPrintable(QStringLiteral("%1: %2 < %3").arg(label->objectName()).arg(label->height()).arg(full)));
      }
    }
    QApplication::setFont(previous);
  }

  void controlsArePlacedInDialogUnitsFromTheBottomLeft() {
    TemplateDialog about(*vesko::FindDialogTemplate(1000));
    const double x = about.UnitWidth();
    const double y = about.UnitHeight();
    // Each length is rounded by itself, and the expected values must do the same. With a unit
    // height of 1.8, 74 units give 133 and 22 units give 40, so the top is 93, while 52 units
    // rounded at once would give 94.
    auto px = [](double v) { return static_cast<int>(std::lround(v)); };
    QCOMPARE(about.size(), QSize(px(250 * x), px(74 * y)));
    // OK: 104, 8, 40 by 14, so its bottom lies 8 units over the dialog's bottom.
    QCOMPARE(about.Control(1002)->geometry(),
             QRect(px(104 * x), px(74 * y) - px(22 * y), px(40 * x), px(14 * y)));
    // bottom() is the last pixel row inside the rectangle. The + 1 lets the two controls share one
    // row through rounding, but no more.
    QVERIFY(about.Control(1003)->geometry().bottom() < about.Control(1005)->geometry().top() + 1);
    // Qt's y grows downwards, so the greater top means that 1001 lies below 1004.
    QVERIFY(about.Control(1001)->geometry().top() > about.Control(1004)->geometry().top());
  }

  void searchFormTextsMnemonicsAndLimits() {
    TemplateDialog search(*vesko::FindDialogTemplate(1100));
    QCOMPARE(search.windowTitle(), QStringLiteral("Suchen"));
    QCOMPARE(search.CheckBox(1115)->text(), QStringLiteral("Schlagwortfel&d"));
    // All four magazines, in their order, and no letter taken twice.
    const QStringList magazines = {QStringLiteral("O&rb"), QStringLiteral("&Mirel"),
                                   QStringLiteral("&Qu"), QStringLiteral("&Portlin")};
    for (int i = 0; i < 4; ++i) QCOMPARE(search.CheckBox(1117 + i)->text(), magazines[i]);
    QSet<QChar> mnemonics;
    for (QObject* child : search.children()) {
      // Takes in push buttons and check boxes alike, since both can carry a mnemonic; other
      // children give null and are skipped.
      auto* button = qobject_cast<QAbstractButton*>(child);
      if (button == nullptr) continue;
      const qsizetype amp = button->text().indexOf(QLatin1Char('&'));
      if (amp < 0) continue;
      // Compared in lower case, because Alt with a letter does not tell "&D" from "&d".
      const QChar key = button->text().at(amp + 1).toLower();
      QVERIFY2(!mnemonics.contains(key), qPrintable(button->text()));
      mnemonics.insert(key);
    }
    // Shows that the loop really met the buttons; with none found, the check for duplicates would
    // pass without testing anything.
    QCOMPARE(mnemonics.size(), 11);
    QCOMPARE(search.Text(1107)->text(), QStringLiteral("Schlagwort"));
    QCOMPARE(qobject_cast<QGroupBox*>(search.Control(1113))->title(), QStringLiteral("Zeitschriften"));
    QCOMPARE(search.EntryField(1102)->maxLength(), 32);
    QVERIFY(qobject_cast<QPushButton*>(search.Control(1))->isDefault());
    TemplateDialog preferences(*vesko::FindDialogTemplate(1200));
    QCOMPARE(preferences.windowTitle(), QStringLiteral("Voreinstellungen für Suchen"));
  }

  void checkBoxesLieInFrontOfTheirGroupBoxes() {
    TemplateDialog search(*vesko::FindDialogTemplate(1100));
    search.show();
    // childAt() finds only visible widgets, so the dialog must be on the screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&search));
    QCheckBox* orb = search.CheckBox(1117);
    QWidget* hit = search.childAt(orb->geometry().center());
    // The hit may also be a child of the check box. If the group box lay in front, it would be
    // returned instead; the click below goes straight to the check box and would not notice.
    QVERIFY(hit == orb || orb->isAncestorOf(hit));
    QTest::mouseClick(orb, Qt::LeftButton);
    QVERIFY(orb->isChecked());
  }

  void buttonsKeysAndHelpReachTheDialogProcedure() {
    RecordingDialog search(*vesko::FindDialogTemplate(1100));
    search.show();
    QVERIFY(QTest::qWaitForWindowExposed(&search));
    QTest::mouseClick(search.Control(1), Qt::LeftButton);
    QTest::mouseClick(search.Control(2), Qt::LeftButton);
    QTest::keyClick(&search, Qt::Key_Escape);
    QTest::keyClick(search.EntryField(1102), Qt::Key_Return);  // the default button
    // In order: the click on 1, the click on 2, Escape as 2, and Return as the default button 1.
    QCOMPARE(search.commands, (QList<int>{1, 2, 2, 1}));
    QTest::mouseClick(search.Control(1123), Qt::LeftButton);
    QTest::keyClick(search.EntryField(1102), Qt::Key_F1);
    // The help button and F1 pressed in an entry field each count once.
    QCOMPARE(search.helpRequests, 2);
    QCOMPARE(search.commands.size(), 4);  // help sends no command
    QVERIFY(search.isVisible());           // the procedure decides when to close
  }

  void defaultProcedureEndsWithOneOrZero() {
    TemplateDialog search(*vesko::FindDialogTemplate(1100));
    // open() returns at once, unlike exec(), so the test can go on to send its clicks.
    search.open();
    QTest::mouseClick(search.Control(1), Qt::LeftButton);
    QCOMPARE(search.result(), 1);
    search.open();
    QTest::keyClick(&search, Qt::Key_Escape);
    QCOMPARE(search.result(), 0);
    // open() itself sets the result back to 0, so it is the closed window that shows Escape took
    // effect.
    QVERIFY(!search.isVisible());
  }
};

QTEST_MAIN(TestTemplateDialog)
#include "tst_template_dialog.moc"
