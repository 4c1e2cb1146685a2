#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace solvane {

// The FFmpeg functions the movie player calls, loaded when the first movie opens: FFmpeg and the
// hundred libraries it pulls in are not mapped into a game that never plays a movie.
#define SOLVANE_FFMPEG_FUNCTIONS(X)                                                                                    \
    X(av_channel_layout_copy)                                                                                          \
    X(av_channel_layout_default)                                                                                       \
    X(av_channel_layout_uninit)                                                                                        \
    X(av_dict_free) X(av_dict_set) X(av_find_best_stream) X(av_frame_alloc) X(av_frame_free) X(av_frame_move_ref)      \
        X(av_frame_unref) X(av_free) X(av_freep) X(av_guess_frame_rate) X(av_log_set_level) X(av_malloc)               \
            X(av_packet_alloc) X(av_packet_free) X(av_packet_move_ref) X(av_packet_unref) X(av_read_frame)             \
                X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_open2) X(avcodec_parameters_to_context)    \
                    X(avcodec_receive_frame) X(avcodec_send_packet) X(avformat_alloc_context) X(avformat_close_input)  \
                        X(avformat_find_stream_info) X(avformat_open_input) X(avio_alloc_context) X(avio_context_free) \
                            X(swr_alloc_set_opts2) X(swr_convert) X(swr_free) X(swr_get_out_samples) X(swr_init)       \
                                X(sws_freeContext) X(sws_getCachedContext) X(sws_getCoefficients) X(sws_scale)         \
                                    X(sws_setColorspaceDetails)

struct FfmpegFunctions {
#define SOLVANE_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    SOLVANE_FFMPEG_FUNCTIONS(SOLVANE_FFMPEG_POINTER)
#undef SOLVANE_FFMPEG_POINTER

    // The table, loaded once per process (the libraries stay loaded); null when a library or a
    // function is missing, with the reason in error.
    static const FfmpegFunctions* Load(std::string& error);
};

}  // namespace solvane
