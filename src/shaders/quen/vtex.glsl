// Map reads for vertex shaders: level 0, since there are no derivatives to pick a level from.
#define BTEX(uv) textureLod(uBase, (uv), 0.0)
#define RTEX(uv) textureLod(uRoad, (uv), 0.0)
#define FTEX(uv) textureLod(uFeat, (uv), 0.0)
