#pragma once
// Measures the text a window shows against what is painted behind it, on
// the pixels of a grab: for each text-bearing control, the most common
// colour of its text area is the background and the pixel farthest from it
// in luminance is the ink.
#include <QColor>
#include <QString>
#include <vector>

class QWidget;

namespace tessarin {
class PreferencesWindowController;
}

namespace tessarin::testing {

struct PrefsHarness;

// WCAG contrast ratio of two opaque colours, 1 … 21.
double contrastRatio(const QColor& a, const QColor& b);

struct ContrastFinding {
  QString where;  // class and object name of the control
  QString text;
  double ratio = 1;
};

// Every text shown in the window (its visible controls, clipped by their
// parents; an empty field's placeholder) whose ink contrasts less than
// `minRatio` with its background. Disabled controls are left out.
std::vector<ContrastFinding> lowContrastTexts(QWidget* window, double minRatio = 3.0);

// Each page of the window in turn, and each tab of a page with tabs, with
// the window as tall as the page: the findings, each named by its page.
std::vector<ContrastFinding> lowContrastOnEveryPage(PrefsHarness& h, PreferencesWindowController& window,
                                                    double minRatio = 3.0);

// "QLabel#name “text” 1.42:1; …" for a failure message.
QString describeFindings(const std::vector<ContrastFinding>& findings);

}  // namespace tessarin::testing
