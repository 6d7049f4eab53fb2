// DIALOG_MEDIAVIEW: an image, a sound or a video file shown in the browser inside a dialog,
// with its name and type.
#pragma once

#include <string>

#include "ui/dialog.h"

enum : int { IDC_MEDIAVIEW_NAME = 2601, IDC_MEDIAVIEW_MEDIA };

// Shows the file (which must lie in the folders the console may show) with its media type
// ("image/jpeg", "audio/amr", "video/3gpp").
void MediaViewDialog(Window* owner, const std::string& path, const std::string& mediaType);
