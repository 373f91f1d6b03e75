#pragma once

#include <QByteArray>
#include <QString>

// The enciphered preferences file "Hopscope Prefs" and the shared settings it keeps.
//
// File layout: the 16-byte file key enciphered with kPrefsMasterKey, then the body (the
// records of PrefsCodec.h) enciphered with the file key.
namespace gBrindlewickGlobals {

// kPrefsMasterKey and kNoPassword are build settings, in HopscopeConfig.h; gRootPass, which
// the file's "gRootPass" record never holds (it always holds kNoPassword), is in PasswordStore.h.

extern QString geMailAddress;

// The path of "Hopscope Prefs" in the preferences folder, whether or not it exists; empty
// when there is no such folder.
QString Global_GetPrefsFile();
// Loads the settings from the file, creating it with the defaults when it is missing. The
// keyring is left alone, but for a file from before it that still holds the password: that
// password moves into the keyring.
void Global_CheckPrefs();
// Whether Global_CheckPrefs has run: until then the settings in memory are no one's, and
// quitting leaves the file alone.
bool Global_PrefsWereRead();
// Replaces the file, in one step, with one that holds the current settings. The keyring is
// never written here.
void Global_WritePrefs();
// Sets every setting, shared and application, to its default.
void Global_DefaultPrefs();

} // namespace gBrindlewickGlobals
