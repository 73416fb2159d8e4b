// Requests for asset thumbnails and descriptions from the online service's
// web scripts: at most one pending download of each kind, at least 3 seconds
// apart, never twice for one asset. The state is process-wide; the asset
// database resets both kinds when it clears its index; at program start
// nothing is pending and nothing has been asked.
#pragma once

// Release the pending download and forget every asset asked for.
void ResetAssetThumbnailFetch();
void ResetAssetDescriptionFetch();
