// The media viewer dialog.
#include "queues/media_view.h"

namespace {

// Carries the path and media type to MediaProc through the dialog's init parameter.
struct MediaRequest {
    std::string path;
    std::string type;
};

const DialogTemplate kTemplate = {"DIALOG_MEDIAVIEW",
                                  "MMS Content Object",
                                  {
                                      {Label("", 80, IDC_MEDIAVIEW_NAME)},
                                      {Media(IDC_MEDIAVIEW_MEDIA, 80, 20)},
                                      {Button(IDOK, "Close", UI_DEFAULT | UI_RIGHT)},
                                  },
                                  82};

// Only UI_INIT is handled: the label shows the part after the last '/', so "in/a/pic.jpg" with
// "image/jpeg" reads "pic.jpg (image/jpeg)", and the media control gets the full path and the
// type.
intptr_t MediaProc(Window* w, const Event& e) {
    if (e.msg == UI_INIT) {
        const MediaRequest* r = reinterpret_cast<const MediaRequest*>(e.param);
        size_t slash = r->path.rfind('/');
        std::string name = slash == std::string::npos ? r->path : r->path.substr(slash + 1);
        SetText(w, IDC_MEDIAVIEW_NAME, name + " (" + r->type + ")");
        SetMediaFile(w, IDC_MEDIAVIEW_MEDIA, r->path, r->type);
        return 1;
    }
    return 0;  // OK and Escape close it
}

}  // namespace

void MediaViewDialog(Window* owner, const std::string& path, const std::string& mediaType) {
    // A local: MediaProc reads it only during UI_INIT, through the pointer passed here.
    MediaRequest r{path, mediaType};
    DialogBox(owner, kTemplate, MediaProc, &r);
}
