/*
 * Turns error kinds and resume answers into texts of the vocabulary, which is fetched anew on each
 * call. A value without a text of its own leaves the switch and gets the fallback after it.
 */
#include "engine/TransferStates.h"

#include "foundation/Unit_Constants.h"

QString ErrorText(TFileMirrorError error) {
    const TVocabulary& v = Vocabulary();
    switch (error) {
    case fmeLostConnection: return v.LostConnection;
    case fmeCouldNotConnect: return v.CouldntConnect;
    case fmeLoginFailed: return v.CouldntLogin;
    case fmeFileNotFound: return v.FileNotFound;
    case fmeResumeNotSupported: return v.ResumeNotSupported;
    case fmeFileSizeMismatch: return v.FilesizeMismatch;
    case fmeNone: break;
    }
    return QString();
}

QString ResumeText(TResumeSupport support) {
    const TVocabulary& v = Vocabulary();
    switch (support) {
    case rsYes: return v.Yes;
    case rsNo: return v.No;
    case rsUnknown: break;
    }
    return v.Unknown;
}
