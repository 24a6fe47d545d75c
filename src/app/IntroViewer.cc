/*
 * Builds a small window that shows a read-only text under a menu bar, and holds the German
 * introduction as a constant. Text passed to the text area goes into an FLTK buffer, whose change
 * callbacks make the attached display update. The widget owns that buffer through its first base
 * class, so it exists before the display attaches to it. Closing only hides the window, so its
 * text is still there when it is shown again.
 */
#include "app/IntroViewer.h"

#include <FL/Fl_Menu_Item.H>

SimpleViewer* infoViewer = nullptr;

TextBufferOwner::TextBufferOwner() : ownedBuffer(new Fl_Text_Buffer(0, 1024)) {}

// Bases are built in the order of the class's base list, so ownedBuffer is already set when
// textBuffer takes its raw pointer. Swapping the bases would break this as well as the teardown.
TextWidget::TextWidget(int X, int Y, int W, int H, const char* label)
    : Fl_Text_Display(X, Y, W, H, label), textBuffer(ownedBuffer.get()) {
  // The display registers callbacks on the buffer but does not take ownership of it.
  buffer(textBuffer);
  box(FL_DOWN_BOX);
  scrollbar_align(FL_ALIGN_BOTTOM_RIGHT);
  textcolor(FL_BLACK);
  wrap_mode(WRAP_AT_BOUNDS, 0);
}

// The display base is still whole here, so the change callbacks that clearing sets off reach a
// live widget.
TextWidget::~TextWidget() { clearText(); }

void TextWidget::appendText(const char* text) { textBuffer->append(text); }

void TextWidget::clearText() { textBuffer->text(""); }

#if FL_API_VERSION >= 10400
// FLTK 1.4 defers this so that an editor of a long text does not wrap it again at every key;
// the intro is a couple of thousand characters.
void TextWidget::display_needs_recalc() {
  Fl_Text_Display::display_needs_recalc();
  recalc_display();
}
#endif

// The window's constructor opens it as the current group, so both members become its children as
// they are built. With H = 400 the text area starts at 25 and is 375 high.
SimpleViewer::SimpleViewer(int W, int H, const char* title)
    : Fl_Double_Window(W, H, title), menuBar(0, 0, W, 25), textWidget(0, 25, W, H - 25) {
  // The first empty item ends the File submenu, the second the whole menu.
  const Fl_Menu_Item items[4] = {
      {"File", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
      {"Close", FL_ALT + 'c', closeCB, this, 0, 0, 0, 0, 0},
      {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
      {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
  };
  // The bar takes its own copy, since the array dies with this constructor; the labels are
  // literals and stay valid.
  menuBar.copy(items);
  menuBar.textfont(FL_HELVETICA_BOLD);
  menuBar.textsize(14);
  textWidget.textsize(14);
  resizable(textWidget);
  free_position();
  end();
}

// The members die before the window base and leave its child list as they go, so the group never
// deletes them itself.
SimpleViewer::~SimpleViewer() = default;

// The cast is valid because the menu item stores this as a SimpleViewer pointer.
void SimpleViewer::closeCB(Fl_Widget*, void* viewer) { static_cast<SimpleViewer*>(viewer)->hide(); }

// The user's first help. It ends without a line break, so the display shows no empty last
// line below the contact.
const char* const introText =
    "netspan zeigt die Längen ausgewählter Signale einer Platine so direkt wie möglich an, "
    "ohne die Arbeit beim Routen nennenswert zu unterbrechen. Entstanden ist das Programm "
    "beim Entwurf größerer Platinen mit schnellen LVDS-Verbindungen, bei denen die "
    "Leitungslängen ständig im Blick bleiben müssen: Wer Leitungspaare auf gleiche Länge "
    "bringen will, möchte nach jeder Änderung sofort sehen, wo er steht.\n\n"
    "EAGLE kann Längen zwar schon mit seinen Skripten 'length.ulp' und 'length-freq-ri.ulp' "
    "ausgeben, doch deren Dialoge sind modal und müssen nach jeder Abfrage wieder "
    "geschlossen werden. Auf Platinen mit mehreren hundert Signalen und häufigen Kontrollen "
    "wird das fast unerträglich. Die Skriptsprache von EAGLE (getestet bis Version 5) "
    "bietet keinen besseren Weg, denn sie kennt weder nicht modale Dialoge noch Callbacks. "
    "Abhilfe schafft dieses Programm zusammen mit dem Skript 'netdump.ulp': Ein einziger "
    "Tastendruck (zum Beispiel F5, belegt mit 'run netdump.ulp') lässt das Skript die "
    "Signale der geladenen Platine samt ihren Längen in eine feste Datei schreiben. Deren "
    "Pfad steht am Anfang von 'netdump.ulp' und muss einmalig an die eigene Umgebung "
    "angepasst werden. Das laufende Programm 'netspan' überwacht diese Datei und zeigt an, "
    "was sie enthält; neue Werte erscheinen nach Sekundenbruchteilen, ohne dass man in "
    "netspan etwas tun muss. Nach dem Wechsel zu einer anderen Platine holt ein erneuter "
    "Druck auf F5 deren Signale herein.\n\n"
    "Die linke Tabelle zeigt die gefundenen Signale mit ihren Längen in der Einheit, die in "
    "EAGLE eingestellt ist. Ein Klick auf ein Signal wählt es aus und führt es zusätzlich "
    "in der rechten Tabelle auf; das hilft, wenn es Hunderte davon gibt. Ein weiterer Klick "
    "in der linken Tabelle nimmt es wieder aus der Auswahl. In der rechten Tabelle "
    "markieren wiederholte Klicks ein Signal in verschiedenen Farben, die allein der "
    "Orientierung dienen.\n"
    "Das Programm ist nicht perfekt, kommt dem für diese einfache Aufgabe aber recht nahe. "
    "Vorschläge zur Verbesserung sind jederzeit willkommen.\n\n"
    "Das Programm darf frei verwendet werden. Es wird so, wie es ist, und ohne jede Gewähr "
    "bereitgestellt; für Schäden, die durch seine Nutzung entstehen, übernehmen seine Autoren "
    "keinerlei Haftung.\n\n"
    "Kontakt: die netspan-Entwickler, 2020";
