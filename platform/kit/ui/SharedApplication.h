// What the host sets when it makes and frees the application object.
#pragma once

class UIApplication;

// The shared application object: set at launch, cleared at teardown.
void PLSetSharedApplication(UIApplication* application);
