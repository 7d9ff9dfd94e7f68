#pragma once
// The program's shared texts: messages and column captions that several
// windows (and the command-line tool) use. Texts are byte strings; keep them
// exactly as users know them, spelling included.

namespace ResStrings {

// Column captions of the result list.
inline constexpr const char* ColName = "Name";
inline constexpr const char* ColCrc = "CRC";
inline constexpr const char* ColCategory = "Category";
inline constexpr const char* ColSize = "Size";
inline constexpr const char* ColArtist = "Artist";
inline constexpr const char* ColSong = "Song";
inline constexpr const char* ColAlbum = "Album";
inline constexpr const char* ColYear = "Year";

// Status texts of the Search page.
inline constexpr const char* StatusReady = "Ready";
inline constexpr const char* StatusSearchingIn = "Searching in %s...";
inline constexpr const char* StatusFoundItems = "%d found items";
inline constexpr const char* StatusComparing = "Comparing : ";
inline constexpr const char* StatusSizeSuffix = " Size : ";
inline constexpr const char* StatusCrcSuffix = " CRC-32 : ";

// The size cell: the size text followed by this.
inline constexpr const char* SizeUnitSuffix = " Kb.";

// Checksum warning: "Openen van " + path + " is mislukt: " + reason.
inline constexpr const char* OpenFailedPrefix = "Openen van ";
inline constexpr const char* OpenFailedMiddle = " is mislukt: ";
// The reason given when a file is no longer the one the walk listed.
inline constexpr const char* FileChangedReason = "the file changed while the search was running";

// Removal listing: "File: " + path + " Crc: " + crc.
inline constexpr const char* ListingFile = "File: ";
inline constexpr const char* ListingCrc = " Crc: ";
inline constexpr const char* RemovalFailed =
    "The removal of %s has failed. This file could be in use!";
// A duplicate the last look before its removal would not let go:
// RemovalRefused filled with the path and one of the reasons.
inline constexpr const char* RemovalRefused = "%s has not been removed: %s";
inline constexpr const char* RefusedKeptGone = "its kept copy %s no longer exists.";
inline constexpr const char* RefusedKeptNotFile = "its kept copy %s is no longer a regular file.";
inline constexpr const char* RefusedSameFile = "it is the same file as its kept copy %s.";
inline constexpr const char* RefusedNotFile = "it is no longer a regular file.";
inline constexpr const char* RefusedDiffers =
    "its content no longer equals that of its kept copy %s.";
inline constexpr const char* RefusedUnreadable =
    "it could not be compared with its kept copy %s: %s";
inline constexpr const char* CopyIntoFolderFailed = "Copying %s into %s has failed: %s";

// Saving the list.
inline constexpr const char* SaveNoFileChosen =
    "You did not select a directory for saving the report!";
inline constexpr const char* CannotCreateFile = "Cannot create file \"%s\". %s";
inline constexpr const char* StreamWriteError = "Stream write error";

// The last look before a removal, when a file or its folder is no longer
// what the search found (RemovalRefused reasons).
inline constexpr const char* RefusedKeptUnreachable = "its kept copy %s cannot be reached: %s";
inline constexpr const char* RefusedKeptReplaced =
    "its kept copy %s is no longer the file the search found.";
inline constexpr const char* RefusedReplaced = "it is no longer the file the search found.";
inline constexpr const char* RefusedOverlay =
    "it or its kept copy %s lies on an overlay, which shows its layers' files under another "
    "device: the two may be one file.";
inline constexpr const char* RefusedSeenTwice =
    "it and its kept copy %s may be one file seen through two mounts.";
inline constexpr const char* RefusedTwoNames =
    "it and its kept copy %s may be one file under two names.";
inline constexpr const char* RefusedKeptChanged =
    "its kept copy %s changed while their bytes were compared.";
// Another removal (or a program that locks the files it uses) holds it or
// its kept copy.
inline constexpr const char* RefusedLocked =
    "it or its kept copy %s is in use by another removal or program (locked).";
// The kept copy lies in a trash and the duplicate does not: emptying the
// trash would take the last copy.
inline constexpr const char* RefusedKeptInTrash =
    "its kept copy %s lies in a trash folder, which may be emptied.";
// A trash option met a file that lies in a trash already: sent again, it
// would come back under a new name with a record naming its place in the
// trash, its own record left naming nothing, and no byte freed.
inline constexpr const char* RefusedInTrash =
    "it lies in a trash folder already; the trash would only give it a second entry.";
// Under the link options: the link that is to take its place cannot be made.
inline constexpr const char* RefusedNoLink = "its link %s could not be made (%s).";
// Media mode: tags alike, bytes not; only the trash may take such a file.
inline constexpr const char* RefusedMediaDiffers =
    "its content differs from that of %s, the copy kept for its tags; only the trash "
    "options remove such a file.";
inline constexpr const char* AskMediaDiffers =
    "%s of the files to be removed differ in content from the copy kept for their tags; "
    "they would go to the trash. Go on with the removal? (No removes nothing.)";

} // namespace ResStrings
