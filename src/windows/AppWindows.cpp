/*
 * Defines the shared window pointers, null until their windows are made.
 */
#include "windows/AppWindows.h"

TScr_Wizard* Scr_Wizard = nullptr;
TScr_Extentie* Scr_Extentie = nullptr;
TScr_Profielen* Scr_Profielen = nullptr;
TScr_Criteria* Scr_Criteria = nullptr;
TfrmMain* frmMain = nullptr;
TOverzicht* Overzicht = nullptr;
