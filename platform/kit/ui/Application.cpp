// The application object: its delegate, status bar and the shared instance.
#include "UIKit.h"
#include "ui/SharedApplication.h"

PL_IMPLEMENT_CLASS(UIApplication)

namespace {
UIApplication* sharedApp = nullptr;
}  // namespace

UIApplication* UIApplication::sharedApplication() { return sharedApp; }

void PLSetSharedApplication(UIApplication* application) { sharedApp = application; }

void UIApplication::setStatusBarStyle(UIStatusBarStyle style, BOOL) { style_ = style; }

void UIApplication::setStatusBarHidden(BOOL hidden, BOOL) { statusBarHidden_ = hidden; }
