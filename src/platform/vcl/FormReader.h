// Builds a form from its parsed layout.
#pragma once

#include "FormText.h"
#include "TForm.h"

// Creates the components the layout names, sets their properties, binds fields and
// handlers, then lets the form finish its layout. Throws LayoutError.
void ReadForm(TForm& form, const FormObject& root, const PublishedNames& published);
