// Map reads for fragment shaders: filtered.
#define BTEX(uv) texture(uBase, (uv))
#define RTEX(uv) texture(uRoad, (uv))
#define FTEX(uv) texture(uFeat, (uv))
