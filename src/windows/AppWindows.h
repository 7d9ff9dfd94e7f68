#pragma once
// The program's windows, created once at start-up in this order and kept
// until the program ends. Every window reaches the others through these.

class TScr_Wizard;
class TScr_Extentie;
class TScr_Profielen;
class TScr_Criteria;
class TfrmMain;
class TOverzicht;

extern TScr_Wizard* Scr_Wizard;
extern TScr_Extentie* Scr_Extentie;
extern TScr_Profielen* Scr_Profielen;
extern TScr_Criteria* Scr_Criteria;
extern TfrmMain* frmMain;
// The "Deleted files" window; the wizard makes it should it not exist yet.
extern TOverzicht* Overzicht;
