#pragma once

#include <QRectF>

class LayerNode;
class TDScene;

// Puts a page's layer nodes under a view's root and takes them away again, the way the views
// that show one page do it: a node made once is reused whenever the page comes back, with its
// transform reset, and the page's layers stack in page order.
class SceneNodes
{
public:
    // Empties `root`, loads the page when it has not been, and adds every layer's node (made
    // with `content` the first time), each marked for redisplay. The page is not laid out.
    static void attach(TDScene &scene, LayerNode &root, const QRectF &content);
    // Detaches every layer's node from wherever it hangs.
    static void detach(const TDScene &scene);
};
