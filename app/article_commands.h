// The entry form's commands: a new article appended to the register at once
// or collected in an update file, and the correction of a listed article.
#pragma once

namespace vesko {

class MainWindow;

// "Artikel erfassen...": the empty form, with the register's editor signs
// and author names to complete from. "Anfügen" appends the article through
// the append and learning of an update (check_dialog.h); "In Datei sammeln"
// adds it to an update file the user names. The review against the register
// (duplicates, near misses, unknown signs, likely name typos) comes before
// either, and the user decides whether to go on.
void NewArticleCommand(MainWindow& window);

// "Artikel bearbeiten...": the form filled with the article of the hit under
// the text area's cursor; "Speichern" replaces its lines (ReplaceArticle),
// keeps the old data file as the backup and learns the register again. A
// register another copy changed since the form opened is left as it is and
// the user told so.
void EditArticleCommand(MainWindow& window);

}  // namespace vesko
