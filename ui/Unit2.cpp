/*
 * Shows the folder chooser modally; Form2 stays null until assigned.
 */
#include "Unit2.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : QDialog(parent) {}

int TForm2::ShowModal() { return exec(); }
