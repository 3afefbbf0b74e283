#pragma once

#include "story/TDScene.h"

// A story page that the user records.
class TDRecordScene : public TDScene
{
public:
    using TDScene::TDScene;

protected:
    // A page takes image, stamp, face and process layers, and no text.
    std::unique_ptr<TDLayer> makeLayer(const QString &type, const XmlAttributes &attributes) override;
};
