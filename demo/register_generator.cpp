/*
 * Builds an invented magazine index in memory: for every article it draws nine text fields from
 * word lists and joins them as CR LF lines in code page 850. GenerateRegister drives the work; it
 * seeds one Random, settles the article's language, and hands both to the helpers for title,
 * subtitle and authors. The helpers share the read-only Vocabulary and the generator's state, so
 * each draw shifts what later draws see. Keywords come last, because their space is what the other
 * eight lines leave of the article's byte limit.
 */
#include "register_generator.h"

#include <initializer_list>
#include <vector>

#include "article.h"
#include "cp850_text.h"
#include "data_check.h"

namespace vesko::demo {

namespace {

// Field limits of the data file; an article with its nine CR LF line ends
// must fit in 512 bytes.
constexpr std::size_t kMaxText = kArticleFields[kTitleLine].width;  // subtitle, authors alike
constexpr std::size_t kMaxEditor = kArticleFields[kEditorLine].width;
constexpr std::size_t kMaxLine = kMaxLineLength;
constexpr std::size_t kMaxArticle = kMaxArticleBytes;
// Eighteen bytes per article go to line ends even when fields are empty, so the size sum has to
// include them before the keywords get the rest.
constexpr std::size_t kLineEnds = 9 * 2;

// splitmix64: a fixed sequence on every platform and library, unlike the
// standard distributions.
class Random {
 public:
  // Two different seeds give two different starting states, because XOR with a constant can be
  // undone. Seed 0 is as good as another, since the constant keeps the state from starting at
  // zero.
  explicit Random(std::uint32_t seed) : state_(0x5645534B4F000000ULL ^ seed) {}
  // The state moves on by a fixed odd step, so it runs through all 2^64 values before it repeats.
  // Shifts and multiplications then mix a copy of it. Unsigned arithmetic wraps by definition, so
  // the overflow here is well defined.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 .. n-1
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  // from .. to, both included
  int Between(int from, int to) { return from + static_cast<int>(Below(to - from + 1)); }
  // true in percent of all calls
  bool Chance(int percent) { return Below(100) < static_cast<std::size_t>(percent); }

 private:
  std::uint64_t state_;
};

// The word lists are written in UTF-8 for readability and turned into code
// page 850 once.
using Words = std::vector<std::string>;

// After the conversion a character is one byte: "für" takes four bytes in UTF-8 and three in code
// page 850. From here on size() therefore counts characters, which the field limits and the
// initials in Authors rely on.
Words List(std::initializer_list<const char*> words) {
  Words out;
  out.reserve(words.size());
  for (const char* word : words) out.push_back(Utf8ToCp850(word));
  return out;
}

// Pick finds a word by its position, so adding, removing or moving an entry changes what existing
// seeds produce. The entries are fitted into fixed sentence frames; a new word has to match the
// grammar of the others in its list.
struct Vocabulary {
  Words deSubjects = List({
      "Speicherverwaltung", "Künstliche Intelligenz", "Neuronale Netze",
      "Digitale Signalverarbeitung", "Schnelle Fourier-Transformation",
      "Objektorientierte Programmierung", "Relationale Datenbanken",
      "Grafische Benutzeroberflächen", "Parallele Schnittstellen", "Serielle Datenübertragung",
      "Festplattenverwaltung", "Virenschutz", "Datensicherung", "Datenkompression",
      "Verschlüsselung", "Fraktale Geometrie", "Echtzeitbetriebssysteme", "Multitasking",
      "Druckertreiber", "Bildverarbeitung", "Spracherkennung", "Sprachausgabe",
      "Mustererkennung", "Netzwerktechnik", "Funkübertragung", "Mikrocontroller",
      "Schaltnetzteile", "Operationsverstärker", "Digitale Filter", "Analog-Digital-Wandler",
      "Messtechnik", "Platinenlayout", "Mehrlagige Platinen", "Übertragungsprotokolle",
      "Zeichensätze", "Tastaturtreiber", "Interrupt-Programmierung",
      "Speicherresidente Programme", "Compilerbau", "Parser und Scanner", "Sortierverfahren",
      "Suchbäume", "Hash-Verfahren", "Rekursion", "Zufallszahlen", "Numerische Integration",
      "Lineare Gleichungssysteme", "Differentialgleichungen", "Primzahltests",
      "Öffentliche Schlüssel", "Elektronische Post", "Datenfernübertragung", "Mailboxsysteme",
      "Lokale Netze", "Glasfasertechnik", "Großrechner", "Arbeitsplatzrechner",
      "Heimcomputer", "Tragbare Rechner", "Flachbildschirme", "Farbdrucker",
      "Tintenstrahltechnik", "Speicherkarten", "Cache-Speicher", "Virtueller Speicher",
      "Grafikbeschleuniger", "Dreidimensionale Grafik", "Raytracing", "Klangsynthese",
      "MIDI-Steuerung", "Robotersteuerung", "Schrittmotoren", "Solartechnik",
      "Ökologische Rechner", "Strahlungsarme Monitore", "Ergonomie am Arbeitsplatz",
      "Datenschutz", "Urheberrecht für Software", "Softwarequalität", "Fehlersuche",
      "Versionsverwaltung", "Quelltextanalyse", "Assemblerprogrammierung", "Skriptsprachen",
      "Suchmaschinen", "Mobilfunk", "Drahtlose Netze", "Maschinelles Lernen",
      "Quantenrechner", "Einplatinenrechner", "Hausautomation", "Energiespeicher",
      "Elektromobilität", "Satellitennavigation", "Übertaktung", "Wärmeableitung",
      "Lüftersteuerung", "Störfestigkeit", "Überspannungsschutz", "Äußere Einflüsse",
      "Größere Festplatten", "Rechnen mit großen Zahlen", "Schnittstellen für Messgeräte",
  });
  Words deRubrics = List({
      "Kurs", "Praxis", "Grundlagen", "Report", "Test", "Tips & Tricks", "Bauanleitung",
      "Know-how", "Hintergrund", "Programmierung", "Schwerpunkt", "Übersicht", "Forum",
      "Projekt", "Werkstatt", "Marktübersicht",
  });
  Words dePrepositions = List({"unter", "mit", "für", "auf", "in"});
  Words deProducts = List({
      "Drucker", "Festplatten", "Monitore", "Scanner", "Modems", "Compiler", "Grafikkarten",
      "Notebooks", "Hauptplatinen", "Soundkarten", "Datenbanken", "Textverarbeitungen",
      "Tabellenkalkulationen", "Laserdrucker", "Tintenstrahldrucker", "Router", "Smartphones",
      "Digitalkameras", "Netzteile", "Streamer", "Diskettenlaufwerke", "CD-ROM-Laufwerke",
      "Zeichenprogramme", "Entwicklungsumgebungen", "Virenscanner", "Oszilloskope",
      "Multimeter", "Lötstationen", "Tastaturen", "Mäuse", "Joysticks", "Netzwerkkarten",
      "Speichermodule", "Prozessorkühler", "Gehäuse", "Mobiltelefone", "Tablets", "Beamer",
  });
  // Every number is above one, because the product names that follow are plural: "Drei Scanner im
  // Test".
  Words deNumbers = List({
      "Zwei", "Drei", "Vier", "Fünf", "Sechs", "Sieben", "Acht", "Neun", "Zehn", "Elf",
      "Zwölf", "Fünfzehn", "Zwanzig", "Dreißig",
  });
  Words deVerdicts = List({
      "im Test", "im Vergleich", "im Überblick", "im Härtetest", "im Praxistest",
      "auf dem Prüfstand", "unter der Lupe",
  });
  Words deObjects = List({
      "Daten", "Dateien", "Verzeichnisse", "Grafiken", "Bilder", "Texte", "Programme",
      "Treiber", "Listen", "Tabellen", "Speicherbereiche", "Zeichenketten", "Schriften",
      "Fenster", "Menüs", "Dialoge", "Schnittstellen", "Signale", "Messwerte", "Schaltungen",
      "Platinen", "Netzwerke", "Prozesse", "Interrupts", "Sprites", "Klänge", "Makros",
      "Druckaufträge", "Disketten", "Passwörter", "Schlüssel", "Sicherungskopien", "Bäume",
      "Graphen", "Matrizen", "Polynome", "Fließkommazahlen", "Primzahlen", "Farbpaletten",
      "Überläufe", "Lötstellen", "Größenangaben",
  });
  Words deAdverbs = List({
      "richtig", "schnell", "sicher", "einfach", "gezielt", "effizient", "selbst",
      "platzsparend", "fehlerfrei", "günstig", "zuverlässig", "übersichtlich",
  });
  // Infinitives, since they stand before "kann" or close the phrase: "Wie man Daten schnell
  // sortieren kann" or "Daten schnell sortieren".
  Words deVerbs = List({
      "programmieren", "optimieren", "beschleunigen", "testen", "übertragen",
      "verschlüsseln", "sortieren", "komprimieren", "reparieren", "erweitern", "installieren",
      "vernetzen", "messen", "berechnen", "simulieren", "steuern", "prüfen", "sichern",
      "löschen", "schützen", "auswählen", "bauen", "entwickeln", "verstehen", "verwalten",
  });
  // A phrase has to read well both alone and in front of a colon, as GermanSubtitle uses it both
  // ways.
  Words dePhrases = List({
      "Neue Wege", "Schritt für Schritt", "Ein Blick hinter die Kulissen", "Von Grund auf",
      "Mehr Leistung für wenig Geld", "Was Anwender wissen müssen", "Die große Übersicht",
      "Tricks für Fortgeschrittene", "Der schnelle Einstieg", "Fehler und ihre Ursachen",
      "Ärger mit der Hardware", "Häufige Fragen", "Ein Erfahrungsbericht",
  });

  // Shared by the German and the English titles and subtitles, so it holds names that need no
  // translation.
  Words platforms = List({
      "Plan 9", "MS-DOS", "Unix", "Linux", "Windows", "Windows NT", "GEM", "CP/M", "AmigaOS",
      "TOS", "Mac OS", "BeOS", "FreeBSD", "Android", "C", "C++", "Pascal", "Turbo Pascal",
      "Modula-2", "Oberon", "Forth", "Lisp", "Prolog", "BASIC", "Fortran", "Cobol", "Ada",
      "Smalltalk", "Java", "Python", "Perl", "Rust", "Go", "JavaScript", "Assembler", "Z80",
      "6502", "68000", "8086", "80386", "Pentium", "PowerPC", "ARM", "Transputer", "RISC-V",
      "Raspberry Pi", "Arduino", "PostScript", "TeX", "SQL", "X11",
  });

  Words enAdjectives = List({
      "Fast", "Practical", "Advanced", "Portable", "Efficient", "Modern", "Simple", "Parallel",
      "Distributed", "Embedded", "Real-Time", "Object-Oriented", "Secure", "Scalable",
      "Low-Power", "Digital", "Analog", "Interactive", "Virtual", "Adaptive", "Robust",
      "Incremental", "Functional", "Generic", "Concurrent", "Fault-Tolerant", "High-Speed",
      "Compact",
  });
  Words enNouns = List({
      "Memory Management", "Sorting Algorithms", "Hash Tables", "Binary Trees",
      "Graph Algorithms", "Data Compression", "Cryptography", "Compiler Design",
      "Garbage Collection", "Device Drivers", "File Systems", "Network Protocols",
      "User Interfaces", "Window Systems", "Signal Processing", "Image Processing",
      "Speech Recognition", "Neural Networks", "Expert Systems", "Fractals", "Ray Tracing",
      "Sound Synthesis", "Power Supplies", "Microcontrollers", "Logic Analyzers",
      "Printed Circuit Boards", "Stepper Motors", "Sensors", "Databases", "Spreadsheets",
      "Text Editors", "Debuggers", "Version Control", "Unit Testing", "Code Generation",
      "Virtual Machines", "Operating Systems", "Multitasking", "Interrupt Handling",
      "Serial Communication", "Error Correction", "Random Numbers", "Numerical Methods",
      "Matrix Arithmetic", "Floating-Point Arithmetic", "Search Engines", "Web Servers",
      "Wireless Networks", "Cloud Storage", "Machine Learning", "Quantum Computing",
      "Home Automation", "Solar Power", "Batteries", "Satellite Navigation", "Robotics",
      "Computer Vision", "Spell Checking", "Typesetting", "Font Rendering", "Caches",
      "Pipelines", "Branch Prediction", "Vector Units", "Bus Systems",
  });
  Words enProducts = List({
      "Printers", "Hard Disks", "Monitors", "Scanners", "Modems", "Compilers",
      "Graphics Cards", "Notebooks", "Motherboards", "Sound Cards", "Database Systems",
      "Word Processors", "Spreadsheets", "Laser Printers", "Routers", "Smartphones",
      "Digital Cameras", "Oscilloscopes", "Keyboards", "Network Cards", "Tablets",
      "Projectors", "SSDs", "Power Supplies", "Development Kits",
  });
  Words enNumbers = List({
      "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Ten", "Twelve", "Fifteen",
      "Twenty",
  });
  Words enVerdicts = List({"Compared", "Reviewed", "Tested", "in the Lab", "Head to Head"});
  Words enVerbs = List({
      "Build", "Speed Up", "Debug", "Test", "Optimize", "Secure", "Compress", "Encrypt",
      "Sort", "Port", "Extend", "Install", "Measure", "Simulate", "Control", "Design",
      "Profile", "Back Up", "Repair",
  });
  Words enObjects = List({
      "Your Programs", "Device Drivers", "Large Files", "Data Structures", "Legacy Code",
      "Graphics Routines", "Serial Links", "Home Networks", "Small Circuits",
      "Embedded Systems", "Database Queries", "Text Files", "Old Hardware", "Build Scripts",
      "Test Suites", "Interrupt Handlers", "Sound Samples", "Bitmaps", "Printer Output",
      "Web Pages",
  });

  Words deFirstNames = List({
      "Jürgen", "Jörg", "Günter", "Björn", "Hans-Peter", "Karl-Heinz", "Wolfgang", "Klaus",
      "Uwe", "Dieter", "Matthias", "Stefan", "Andreas", "Michael", "Thomas", "Peter", "Ralf",
      "Bernd", "Horst", "Sören", "Gerd", "Rüdiger", "Jörn", "Frank", "Holger", "Martin",
      "Christian", "Sabine", "Ursula", "Birgit", "Käthe", "Jutta", "Gabriele", "Monika",
      "Claudia", "Anja", "Katrin", "Susanne", "Bärbel", "René", "André", "Dörte", "Jan",
      "Lars", "Timo", "Özlem", "Ümit",
  });
  Words deLastNames = List({
      "Müller", "Schäfer", "Köhler", "Groß", "Weiß", "Krüger", "Böhm", "Brückner", "Hölzl",
      "Strauß", "Fuß", "Öztürk", "Schmidt", "Schneider", "Fischer", "Meyer", "Wagner",
      "Becker", "Schulz", "Hoffmann", "Koch", "Richter", "Klein", "Wolf", "Schröder",
      "Neumann", "Schwarz", "Zimmermann", "Braun", "Hartmann", "Lange", "Schmitt", "Werner",
      "Krause", "Meier", "Lehmann", "Schulze", "Maier", "Köster", "Jäger", "Günther",
      "Möller", "Voß", "Seifert", "Dürr", "Pöschl", "Gräf", "Büttner", "Kühn", "Löffler",
      "Ünal", "Ölschläger", "Übelacker",
  });
  Words enFirstNames = List({
      "John", "Mary", "David", "Susan", "Robert", "Linda", "James", "Patricia", "Michael",
      "Jennifer", "William", "Elizabeth", "Richard", "Barbara", "Charles", "Karen", "Daniel",
      "Nancy", "Paul", "Lisa", "Mark", "Sarah", "Steven", "Emily",
  });
  Words enLastNames = List({
      "Smith", "Johnson", "Williams", "Brown", "Jones", "Miller", "Davis", "Wilson",
      "Anderson", "Taylor", "Thomas", "Moore", "Martin", "Jackson", "Thompson", "White",
      "Harris", "Clark", "Lewis", "Walker", "Hall", "Young", "King", "Wright", "Baker",
      "Carter",
  });

  // Short signs of the editors; a handful are shared by two of them.
  Words editors = List({
      "ab", "jow", "hps", "gr", "mü", "kls", "RS", "dz", "ole", "bme", "cwo", "jü", "hg",
      "tk", "pen", "tiw", "ad", "gs", "jm", "wst", "ps", "jr", "bb", "kpr", "hjs", "ja", "rö",
      "ck", "dal", "uh", "hw", "fm", "ps/ku", "ad/hg", "mha/ad", "jö/bb",
  });

  // Keywords tells entries apart by position and not by spelling, so "Cache" and "cache" count as
  // two words and may both appear in one article. The list mixes German and English for articles
  // of either language.
  Words keywords = List({
      "Algorithmus", "Assembler", "Bildschirm", "Bussystem", "Cache", "Compiler", "Datei",
      "Datenbank", "Debugger", "Diskette", "DMA", "Drucker", "Echtzeit", "Editor", "EPROM",
      "Festplatte", "Fließkomma", "Grafik", "Hardware", "Interpreter", "Interrupt",
      "Kompression", "Kryptographie", "Laufwerk", "Linker", "Makro", "Maus",
      "Mikroprozessor", "Modem", "Multitasking", "Netzwerk", "Oszilloskop", "Parser",
      "Platine", "Programmierung", "Prozessor", "Puffer", "RAM", "Register", "Rekursion",
      "ROM", "Schnittstelle", "Schaltung", "Sortieren", "Speicher", "Stack", "Steuerung",
      "Tastatur", "Timer", "Treiber", "Übertragung", "Überlauf", "Verschlüsselung", "Zeiger",
      "Zeichensatz", "Zufallszahl", "Löten", "Lötkolben", "Widerstand", "Kondensator",
      "Spule", "Transistor", "Diode", "Leuchtdiode", "Relais", "Quarz", "Verstärker",
      "Frequenz", "Spannung", "Strom", "Leistung", "Wärme", "Kühlung", "Lüfter", "Gehäuse",
      "Stecker", "Kabel", "Funk", "Antenne", "Empfänger", "Sender", "Rauschen", "Störung",
      "Messung", "Sensor", "Temperatur", "Druck", "Feuchte", "Größe", "Maßstab",
      "Geschwindigkeit", "Beschleunigung", "Benchmark", "Leistungsmessung", "Prüfung",
      "Qualität", "Ergonomie", "Strahlung", "Umwelt", "Ökologie", "Recycling", "Energie",
      "Akku", "Batterie", "Solarzelle", "Wirkungsgrad", "Äquivalenz", "Logik",
      "Boolesche Algebra", "Automaten", "Grammatik", "Syntax", "Semantik", "Typprüfung",
      "Objekte", "Klassen", "Vererbung", "Polymorphie", "Schablonen", "Ausnahmen", "Threads",
      "Semaphore", "Deadlock", "Scheduler", "Kernel", "Shell", "Dateisystem", "Verzeichnis",
      "Partition", "Bootsektor", "Virus", "Wurm", "Firewall", "Passwort", "Datenschutz",
      "Urheberrecht", "Lizenz", "Shareware", "Freeware", "Public Domain", "Open Source",
      "Internet", "E-Mail", "Usenet", "Mailbox", "BTX", "ISDN", "DSL", "WLAN", "Bluetooth",
      "USB", "SCSI", "IDE", "SATA", "PCI", "AGP", "ISA", "VGA", "EGA", "CGA", "Hercules",
      "SVGA", "HDMI", "MIDI", "Sound", "Sampling", "Synthesizer", "Sprache", "Übersetzung",
      "Wörterbuch", "Rechtschreibung", "Silbentrennung", "Textsatz", "Layout", "Schrift",
      "Vektorgrafik", "Pixel", "Farbe", "Palette", "Animation", "Spiel", "Simulation",
      "Physik", "Mathematik", "Statistik", "Astronomie", "Chemie", "Biologie", "Medizin",
      "Wetter", "Klima", "Navigation", "GPS", "Roboter", "Motor", "Servo", "Getriebe",
      "Größenordnung", "Fußnote", "Straßenkarte", "Café-Netz", "memory", "algorithm",
      "benchmark", "compiler", "kernel", "driver", "network", "protocol", "socket", "thread",
      "pipeline", "cache", "latency", "throughput", "bandwidth", "encryption", "compression",
      "database", "query", "index", "transaction", "backup", "recovery", "debugging",
      "testing", "refactoring", "design patterns", "user interface", "accessibility",
      "usability", "performance", "security", "privacy", "open source", "licensing",
      "hardware", "firmware", "bootloader", "emulator", "virtualization", "container",
      "cloud", "mobile", "wireless", "sensor", "battery", "display", "touchscreen", "printer",
      "scanner", "camera", "audio", "video", "codec", "streaming", "PC", "IO", "AI", "OS",
  });

  // Chosen without regard to the article's language, so an English article can carry a German note
  // and the other way round.
  Words notes = List({
      "Listing auf Diskette", "Fortsetzung folgt", "Mit Programmlisting", "Mit Schaltplan",
      "Errata beachten", "Sonderheft", "Titelthema", "Mit Bauanleitung", "Listing in BASIC",
      "Kurzbericht", "Testbericht", "Leserbrief", "Mit Platinenvorlage", "Glosse",
      "Source code on the companion disk", "Cover story", "Letter to the editor",
      "Errata im nächsten Heft", "Übersetzung aus dem Englischen",
  });
};

// The lists are built and converted on the first call and then stay until the program ends, so
// references into them remain valid across articles and calls. C++ guarantees that they are built
// once even when several threads arrive together.
const Vocabulary& Vocab() {
  static const Vocabulary vocabulary;
  return vocabulary;
}

// Returns a reference into the list, so no text is copied until the caller joins it. The list must
// have at least one entry, as Below divides by its size.
const std::string& Pick(Random& random, const Words& words) {
  return words[random.Below(words.size())];
}

// Cuts a text to at most limit characters, at a blank where one is near.
void Limit(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  // The search starts at index limit itself, so a word that ends exactly at the limit is kept
  // whole.
  std::size_t blank = text.rfind(' ', limit);
  // With limit 10, "Ein Blick hinter" has its blank at 9 and becomes "Ein Blick". "Ein Programm"
  // has it at 3, which is not past the middle, and is cut hard to "Ein Progra". The test for npos
  // is needed because npos is the largest size and would pass the second test.
  text.resize(blank != std::string::npos && blank > limit / 2 ? blank : limit);
  // The cut can leave a separator at the end, such as the colon of "Praxis:". The check for empty
  // guards back() in case nothing else remains.
  while (!text.empty() && (text.back() == ' ' || text.back() == ',' || text.back() == ':')) {
    text.pop_back();
  }
}

std::string Number(int value) { return std::to_string(value); }

// Below(7) gives 0 to 6, so default is the seventh shape and the shapes are about equally likely.
// The result may be longer than the field; GenerateRegister cuts it once a second part has
// possibly been added.
std::string GermanTitle(Random& random, const Vocabulary& v) {
  switch (random.Below(7)) {
    case 0:
      return Pick(random, v.deSubjects);
    case 1:
      return Pick(random, v.deSubjects) + " " + Pick(random, v.dePrepositions) + " " +
             Pick(random, v.platforms);
    case 2:
      return Pick(random, v.deNumbers) + " " + Pick(random, v.deProducts) + " " +
             Pick(random, v.deVerdicts);
    case 3:
      return Pick(random, v.deSubjects) + ", Teil " + Number(random.Between(1, 12));
    case 4:
      return Pick(random, v.deRubrics) + ": " + Pick(random, v.deSubjects);
    case 5:
      return Pick(random, v.deSubjects) + " und " + Pick(random, v.deSubjects);
    default:
      return "Von " + Pick(random, v.platforms) + " nach " + Pick(random, v.platforms);
  }
}

std::string EnglishTitle(Random& random, const Vocabulary& v) {
  switch (random.Below(6)) {
    case 0:
      return Pick(random, v.enAdjectives) + " " + Pick(random, v.enNouns);
    case 1:
      return Pick(random, v.enNouns) + (random.Chance(50) ? " with " : " on ") +
             Pick(random, v.platforms);
    case 2:
      return Pick(random, v.enNumbers) + " " + Pick(random, v.enProducts) + " " +
             Pick(random, v.enVerdicts);
    case 3:
      return Pick(random, v.enNouns) + ", Part " + Number(random.Between(1, 8));
    case 4:
      return (random.Chance(50) ? "Getting Started with " : "Inside ") +
             Pick(random, v.platforms);
    default:
      return "A Closer Look at " + Pick(random, v.enNouns);
  }
}

// Serves two lines: the subtitle proper and the second half of a long headline. It sets no limit
// of its own, so both uses need the Limit call that GenerateRegister makes.
std::string GermanSubtitle(Random& random, const Vocabulary& v) {
  switch (random.Below(5)) {
    case 0:
      return "Wie man " + Pick(random, v.deObjects) + " " + Pick(random, v.deAdverbs) + " " +
             Pick(random, v.deVerbs) + " kann";
    case 1:
      return Pick(random, v.deObjects) + " " + Pick(random, v.deAdverbs) + " " +
             Pick(random, v.deVerbs);
    case 2:
      return "Was " + Pick(random, v.deProducts) + " wirklich leisten";
    case 3:
      return Pick(random, v.dePhrases) + ": " + Pick(random, v.deSubjects) + " " +
             Pick(random, v.dePrepositions) + " " + Pick(random, v.platforms);
    default:
      return Pick(random, v.dePhrases);
  }
}

std::string EnglishSubtitle(Random& random, const Vocabulary& v) {
  switch (random.Below(5)) {
    case 0:
      return "How to " + Pick(random, v.enVerbs) + " " + Pick(random, v.enObjects);
    case 1:
      return "What " + Pick(random, v.enProducts) + " Really Deliver";
    case 2:
      return "A Practical Guide to " + Pick(random, v.enNouns);
    case 3:
      return Pick(random, v.enAdjectives) + " Techniques for " + Pick(random, v.enNouns);
    default:
      return "From " + Pick(random, v.platforms) + " to " + Pick(random, v.platforms);
  }
}

std::string Authors(Random& random, const Vocabulary& v, bool german) {
  if (random.Chance(3)) return "";  // editorials and news items
  // Of the articles with authors, 60 percent have one. Of the other 40, 70 percent have two, which
  // makes 28 percent, and the remaining 12 percent have three to six.
  int count = random.Chance(60) ? 1 : random.Chance(70) ? 2 : random.Between(3, 6);
  std::string out;
  for (int i = 0; i < count; ++i) {
    // Drawn anew for each author, so mixed teams occur. First and last name then use the same
    // result, which keeps both parts of one name in one language.
    bool germanName = german ? random.Chance(85) : random.Chance(25);
    const std::string& first = Pick(random, germanName ? v.deFirstNames : v.enFirstNames);
    const std::string& last = Pick(random, germanName ? v.deLastNames : v.enLastNames);
    // One byte is one whole letter in code page 850, so "Özlem Ünal" can be shortened to "Ö.
    // Ünal"; in UTF-8 the same cut would split the letter.
    std::string name = random.Chance(15) ? first.substr(0, 1) + ". " + last : first + " " + last;
    // The last name gets the joining word and those between get a comma: "A, B und C". With a
    // single author neither is added.
    if (i > 0) out += (i + 1 == count) ? (german ? " und " : " and ") : ", ";
    out += name;
  }
  Limit(out, kMaxText);
  return out;
}

// Valid for 0 to 99: 5 gives "05" and 85 gives "85". The braces matter, since they make a string
// of two characters; parentheses would read the first as a repeat count.
std::string TwoDigits(int value) {
  return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

std::string MagazineLine(Random& random) {
  // A repeated letter has a higher chance: O comes up three times in nine, the others twice in
  // nine. sizeof counts the entries, because a char is one byte and this list has no closing zero.
  static const char kLetters[] = {'O', 'O', 'O', 'M', 'M', 'Q', 'Q', 'P', 'P'};
  char letter = kLetters[random.Below(sizeof kLetters)];
  if (random.Chance(2)) letter = static_cast<char>(letter - 'A' + 'a');
  return MagazineLineOf(letter, static_cast<unsigned>(random.Between(1985, 2024)));
}

// Seventy percent of the notes stay empty. The other thirty split into 7.5 percent continuations,
// 7.5 percent corrections and 15 percent from the list, since default covers two of the four
// values.
std::string Note(Random& random, const Vocabulary& v) {
  if (random.Chance(70)) return "";
  switch (random.Below(4)) {
    case 0:
      return "Fortsetzung in Heft " + Number(random.Between(1, 13)) + "/" +
             TwoDigits(random.Between(1985, 2024) % 100);
    case 1:
      return "Korrektur in Heft " + Number(random.Between(1, 13));
    default:
      return Pick(random, v.notes);
  }
}

std::string Keywords(Random& random, const Vocabulary& v, std::size_t budget) {
  // One roll decides among four groups: 0 to 7 gives no keywords (8 percent), 8 to 69 asks for 1
  // to 10 (62 percent), 70 to 89 for 10 to 30 (20 percent), and the last 10 percent fill the line.
  std::size_t roll = random.Below(100);
  std::size_t wanted;
  if (roll < 8) {
    return "";
  } else if (roll < 70) {
    wanted = random.Between(1, 10);
  } else if (roll < 90) {
    wanted = random.Between(10, 30);
  } else {
    wanted = 1000;  // as many as fit: articles at the size limit
  }
  std::string out;
  std::vector<bool> taken(v.keywords.size());
  std::size_t misses = 0;
  // Each turn raises either n or misses, so the loop ends. The misses are a total for the article
  // and are not reset by a hit. For a wanted count of 1000 they are what stops it, because the
  // list is far shorter than that.
  for (std::size_t n = 0; n < wanted && misses < 200;) {
    std::size_t k = random.Below(v.keywords.size());
    const std::string& word = v.keywords[k];
    // All but the first word also need two bytes for the comma and blank. With a budget of 20,
    // "Cache" and "Drucker" take 5 + 9 = 14; "Editor" would need 8 more and is passed over, while
    // "RAM" needs 5 and still fits.
    std::size_t need = word.size() + (out.empty() ? 0 : 2);
    // A word that is too long is not marked as taken, so it can be drawn and counted as a miss
    // again. With a budget of 0 every draw misses and the result is empty.
    if (taken[k] || out.size() + need > budget) {
      ++misses;
      continue;
    }
    taken[k] = true;
    if (!out.empty()) out += ", ";
    out += word;
    ++n;
  }
  return out;
}

// An empty field still writes its two bytes. That keeps an article at nine lines, which matters
// because the lines carry no labels.
void AppendLine(std::string& out, const std::string& line) {
  out += line;
  out += "\r\n";
}

}  // namespace

std::string GenerateRegister(std::size_t articles, std::uint32_t seed) {
  const Vocabulary& v = Vocab();
  // A new generator per call, so earlier calls have no influence on this one.
  Random random(seed);
  std::string out;
  // An estimate of the bytes per article that saves repeated growing; a larger result still fits,
  // as the string grows by itself.
  out.reserve(articles * 260);
  for (std::size_t i = 0; i < articles; ++i) {
    // Settled before any text, because title, subtitle and authors must agree on it. Three of four
    // articles are German on average.
    bool german = random.Chance(75);
    std::string title;
    if (!random.Chance(1)) {
      title = german ? GermanTitle(random, v) : EnglishTitle(random, v);
      // Now and then a long headline with a second part.
      if (random.Chance(12)) {
        // Joined before the cut below, so the whole headline counts against one field width and
        // the second part is shortened first.
        title += " - " + (german ? GermanSubtitle(random, v) : EnglishSubtitle(random, v));
      }
      Limit(title, kMaxText);
    }
    std::string subtitle;
    if (random.Chance(60)) {
      subtitle = german ? GermanSubtitle(random, v) : EnglishSubtitle(random, v);
      if (random.Chance(10)) subtitle += "; " + Pick(random, german ? v.deSubjects : v.enNouns);
      Limit(subtitle, kMaxText);
    }
    std::string authors = Authors(random, v, german);
    std::string editor = random.Chance(8) ? "" : Pick(random, v.editors);
    Limit(editor, kMaxEditor);
    int pageNumber = random.Chance(90) ? random.Between(1, 250) : random.Between(251, 999);
    std::string page = RightAlignedNumber(static_cast<unsigned>(pageNumber), kPageLine);
    std::string issue = RightAlignedNumber(static_cast<unsigned>(random.Between(1, 13)), kIssueLine);
    std::string magazine = MagazineLine(random);
    std::string note = Note(random, v);

    // Sum of the eight finished lines and the line ends of all nine, the keyword line included. A
    // field added to the article has to be added here too, or the article may pass its size limit.
    std::size_t used = title.size() + subtitle.size() + authors.size() + editor.size() +
                       page.size() + issue.size() + magazine.size() + note.size() + kLineEnds;
    // The sizes are unsigned, so a plain subtraction would wrap to a huge budget if used were
    // larger than the limit. With a limit of 512 bytes and 200 used, 312 remain.
    std::size_t budget = used < kMaxArticle ? kMaxArticle - used : 0;
    // The article may have room for more than a single line is allowed to hold; the smaller limit
    // wins.
    if (budget > kMaxLine) budget = kMaxLine;
    std::string keywords = Keywords(random, v, budget);

    // The order of these nine calls is the file format, as a field can be told only by its place
    // in the article.
    AppendLine(out, title);
    AppendLine(out, subtitle);
    AppendLine(out, authors);
    AppendLine(out, editor);
    AppendLine(out, page);
    AppendLine(out, issue);
    AppendLine(out, magazine);
    AppendLine(out, note);
    AppendLine(out, keywords);
  }
  return out;
}

}  // namespace vesko::demo
