#pragma once

// Makes Enter (and the keypad's Enter) press the push button that has the
// keyboard focus, in every window of the program, as Space does: by default
// only buttons in dialogs answer it. A dialog's default button still takes
// Enter when the focus is on no button. Installs itself once on the running
// application; further calls do nothing.
void EnterPressesFocusedButton();
