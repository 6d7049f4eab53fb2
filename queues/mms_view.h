// DIALOG_MMSVIEW, "MMS Message Details": one received MMS header with its content objects, and
// opening an object: SMIL and text in the text editor, images, audio and video in the media
// viewer, anything else offered as a download. Only files under the MMS inbox are opened.
#pragma once

#include <string>

#include "ui/dialog.h"

enum : int {
    IDC_MMSVIEW_HEADER = 2501,  // "Message Header:"
    IDC_MMSVIEW_OBJECTS,        // "Content Objects:"
    IDC_MMSVIEW_VIEW,
};

// Opens the details of a header file (its full path); 1 for OK, 0 for Cancel.
intptr_t MmsDetailsDialog(Window* owner, const std::string& headerPath);
const DialogTemplate& MmsDetailsTemplate();
// The procedure; its UI_INIT parameter is a const std::string* header path.
intptr_t MmsDetailsProc(Window* w, const Event& e);

// The list line of a content object: its display name, " (type)" when it has one, a tab and
// its path relative to the MMS inbox.
std::string MmsObjectLine(const std::string& path, const std::string& contentType);

enum class MmsObjectOpen { TextEditor, Image, Audio, Video, Download };
// How an object line opens, and the media type it is served with (Image/Audio/Video).
MmsObjectOpen ChooseMmsObjectOpen(const std::string& line, std::string* mediaType);

// The object's file for a path from a header ("m1\\photo.jpg"): the MMS inbox directory plus the
// path with either separator; empty for a path that is absolute or climbs out ("..").
std::string MmsObjectFile(const std::string& relative);
