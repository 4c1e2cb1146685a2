/*
 * Supplies the layers' GLSL text: a fixed vertex stage that maps target pixels to clip space, and
 * a fragment stage assembled per pass from #define lines placed ahead of one shared body. The body
 * applies colour key, mask, opacity, negative, gray and multiply to the fore sample in that order.
 * It then composes by slot, either leaving the blend to the blend unit or mixing with the back
 * sample itself.
 */
#include "media/render/GpuEffectSource.h"

namespace solvane {
namespace {

// Positions arrive in target pixels; row 0 of every target is the top row of the picture, so
// textures and render targets keep one orientation and only the copy to the window flips.
constexpr const char* kVertexSource = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 coordBack;
layout(location = 2) in vec2 coordFore;
uniform vec2 engineTargetSize;
out vec2 texCoordBack;
out vec2 texCoordFore;
void main()
{
    gl_Position = vec4(position / engineTargetSize * 2.0 - 1.0, 0.0, 1.0);
    texCoordBack = coordBack;
    texCoordFore = coordFore;
}
)";

// Mask 1 multiplies alpha by the mask texture's alpha. Mask 2 is a ramp of half-width
// maskTransitionVague around maskTransitionStep: with step 0.5 and vague 0.1, a mask of 0.4 or
// less keeps full alpha, 0.6 or more clears it, and 0.5 halves it. Slot 1 outputs premultiplied
// colour with alpha 0, and slot 2 outputs colour faded towards white by the missing alpha, each
// for the blend unit to combine. Slots 3 and up compute straight-alpha results from the back
// texture.
constexpr const char* kFragmentBody = R"(
in vec2 texCoordBack;
in vec2 texCoordFore;
out vec4 result;
uniform sampler2D textureBack;
uniform sampler2D textureFore;
uniform sampler2D textureMask;
uniform float alpha;
uniform vec3 colorMultiply;
uniform float maskTransitionVague;
uniform float maskTransitionStep;
uniform int colorKeyEnabled;
uniform vec3 colorKey;

void main()
{
    vec4 fore = texture(textureFore, texCoordFore);
    // The colour key tests the sampled colour, as the software kernels do, and replaces the
    // image's alpha: keyed pixels vanish, all others are opaque.
    if (colorKeyEnabled != 0) {
        fore.a = all(equal(floor(fore.rgb * 255.0 + 0.5), colorKey)) ? 0.0 : 1.0;
    }
#if MASK == 1
    fore.a *= texture(textureMask, texCoordFore).a;
#elif MASK == 2
    float mask = texture(textureMask, texCoordFore).a;
    // Without softness the ramp is a step: pixels at or below the threshold show.
    if (maskTransitionVague > 0.0) {
        fore.a *= clamp((maskTransitionStep + maskTransitionVague - mask) / (2.0 * maskTransitionVague), 0.0, 1.0);
    } else {
        fore.a *= floor(mask * 255.0 + 0.5) <= floor(maskTransitionStep * 255.0 + 0.5) ? 1.0 : 0.0;
    }
#endif
    fore.a *= alpha;
#if NEGATIVE
    fore.rgb = 1.0 - fore.rgb;
#endif
#if GRAY
    fore.rgb = vec3(dot(fore.rgb, vec3(0.298912, 0.586611, 0.114478)));
#endif
#if MULTIPLY
    fore.rgb *= colorMultiply;
#endif
#if SLOT == 0
    result = fore;
#elif SLOT == 1
    result = vec4(fore.rgb * fore.a, 0.0);
#elif SLOT == 2
    result = vec4(fore.rgb + (1.0 - fore.rgb) * (1.0 - fore.a), 1.0);
#else
    vec4 back = texture(textureBack, texCoordBack);
    float outA = back.a * (1.0 - fore.a) + fore.a;
    vec3 under = back.rgb * back.a * (1.0 - fore.a);
#if SLOT == 3
    vec3 sum = under + fore.rgb * fore.a;
#else
#if SLOT == 4
    vec3 both = clamp(back.rgb + fore.rgb, 0.0, 1.0);
#elif SLOT == 5
    vec3 both = 1.0 - (1.0 - back.rgb) * (1.0 - fore.rgb);
#else
    vec3 both = back.rgb * back.a * fore.rgb * fore.a;
#endif
#if SLOT == 6
    vec3 sum = both + under + fore.rgb * fore.a * (1.0 - back.a);
#else
    vec3 sum = both * back.a * fore.a + under + fore.rgb * fore.a * (1.0 - back.a);
#endif
#endif
    // Where nothing covers the pixel the result is transparent black, never a division by 0.
    result = outA > 0.0 ? vec4(sum / outA, outA) : vec4(0.0);
#endif
}
)";

}  // namespace

const char* LayerVertexSource()
{
    // A static literal, so the pointer stays valid for the whole program.
    return kVertexSource;
}

std::string BuiltInEffectSource(std::int32_t pass)
{
    // Example: pass 57 gives slot 2 and rest 9, so MASK 1, NEGATIVE 0, GRAY 0 and MULTIPLY 1.
    const std::int32_t slot = pass / 24;
    const std::int32_t rest = pass % 24;
    // GLSL needs the #version line first, so the defines follow it and the body, which has no
    // version line of its own, comes last.
    std::string text = "#version 330 core\n";
    text += "#define SLOT " + std::to_string(slot) + "\n";
    text += "#define MASK " + std::to_string(rest / 8) + "\n";
    text += "#define NEGATIVE " + std::to_string((rest / 4) % 2) + "\n";
    text += "#define GRAY " + std::to_string((rest / 2) % 2) + "\n";
    text += "#define MULTIPLY " + std::to_string(rest % 2) + "\n";
    return text + kFragmentBody;
}

}  // namespace solvane
