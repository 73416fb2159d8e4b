// The update-page check: the body of a background task that tells whether
// the product's update page can be fetched from the online service. The
// page's content is not examined. Without a download manager it does nothing.
#pragma once

#include <functional>

// Downloads the page, waiting on the calling thread, and reports progress
// 1.0 when it came; a failed or cancelled download reports nothing.
void CheckUpdatePage(const std::function<void(float progress)>& setProgress);
