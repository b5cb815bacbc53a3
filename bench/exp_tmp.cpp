/*
 * Times n appends of a 40-character line to a shown form's list box, with Qt's events handled at
 * intervals, and prints the mean microseconds per append.
 */
#include "ui/Unit1.h"
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
int main(int argc, char** argv){
  ::setenv("QT_QPA_PLATFORM","offscreen",0);
  QApplication app(argc, argv);
  long n = atol(argv[1]); long every = atol(argv[2]);
  TForm1 f; f.show(); QApplication::processEvents();
  std::string line = "On: 00000000 the other station says hi.."; line.resize(40,'.');
  auto t0 = std::chrono::steady_clock::now();
  // Append 0 counts too: n=10 with every=4 handles events after i=0, 4 and 8.
  for (long i=0;i<n;i++){ f.ListBox1->Append(line); if (i%every==0) QApplication::processEvents(); }
  QApplication::processEvents();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now()-t0).count();
  printf("n=%ld every=%ld: %.3f us/append total %.2fs\n", n, every, s/n*1e6, s);
}
