"""The runtime's WaveNet in PyTorch, and its export to the model JSON the runtime reads.

Network (per layer array): a bias-free 1x1 "rechannel" of the array input to C channels; then
for each dilation d a layer
    z = tanh(conv_d(x) + mixin(cond))     conv_d: kernel 3, dilation d, C -> C, with bias
    head += z                             (the array's head sum)
    x = x + layer1x1(z)                   1x1 with bias
and a 1x1 head rechannel of the head sum. The second array reads the first array's residual
stream x and starts its head sum from the first array's head output. The network output is
head_scale times the last head output. cond is always the network input (one channel).

The flat weight list is, per array: rechannel; per layer conv weights (for each output, for
each input, the taps oldest first), conv bias, mixin weights, layer1x1 weights, layer1x1 bias;
head rechannel weights and, when it has one, its bias; after the arrays, head_scale.
"""

from __future__ import annotations

import json

import numpy as np
import torch
import torch.nn.functional as F

DILATIONS = [1, 2, 4, 8, 16, 32, 64, 128, 256, 512]

ARCHITECTURES = {
    # name: (channels of array 1, channels of array 2)
    "standard": (16, 8),
    "lite": (8, 4),
}


class LayerArray(torch.nn.Module):
    def __init__(self, input_size: int, channels: int, head_size: int, head_bias: bool, kernel: int = 3):
        super().__init__()
        self.kernel = kernel
        self.rechannel = torch.nn.Conv1d(input_size, channels, 1, bias=False)
        self.convs = torch.nn.ModuleList(
            torch.nn.Conv1d(channels, channels, kernel, dilation=d, bias=True) for d in DILATIONS)
        self.mixins = torch.nn.ModuleList(torch.nn.Conv1d(1, channels, 1, bias=False) for _ in DILATIONS)
        self.layer1x1s = torch.nn.ModuleList(torch.nn.Conv1d(channels, channels, 1, bias=True) for _ in DILATIONS)
        self.head_rechannel = torch.nn.Conv1d(channels, head_size, 1, bias=head_bias)

    def forward(self, x, cond, head, causal: bool):
        x = self.rechannel(x)
        for conv, mixin, l1 in zip(self.convs, self.mixins, self.layer1x1s):
            span = conv.dilation[0] * (self.kernel - 1)
            if causal:
                # The runtime's convolutions start from a zeroed history.
                z = torch.tanh(conv(F.pad(x, (span, 0))) + mixin(cond))
                head = z if head is None else head + z
                x = x + l1(z)
            else:
                # Training on segments: only outputs with a full history are kept.
                cond = cond[..., span:]
                z = torch.tanh(conv(x) + mixin(cond))
                head = z if head is None else head[..., span:] + z
                x = x[..., span:] + l1(z)
        return x, cond, self.head_rechannel(head)


class WaveNet(torch.nn.Module):
    def __init__(self, arch: str = "standard"):
        super().__init__()
        c1, c2 = ARCHITECTURES[arch]
        self.arch = arch
        self.channels = (c1, c2)
        self.a1 = LayerArray(1, c1, c2, head_bias=False)
        self.a2 = LayerArray(c1, c2, 1, head_bias=True)
        self.head_scale = torch.nn.Parameter(torch.tensor(0.02))

    @property
    def receptive_field(self) -> int:
        return 1 + 2 * sum(d * 2 for d in DILATIONS)

    def forward(self, x, causal: bool = False):
        """x: (batch, 1, time). Without causal, the output is shorter by receptive_field - 1."""
        cond = x
        h, cond2, head = self.a1(x, cond, None, causal)
        _, _, out = self.a2(h, cond2, head, causal)
        return self.head_scale * out

    def flat_weights(self) -> list[float]:
        w: list[torch.Tensor] = []
        for arr in (self.a1, self.a2):
            w.append(arr.rechannel.weight)
            for conv, mixin, l1 in zip(arr.convs, arr.mixins, arr.layer1x1s):
                w += [conv.weight, conv.bias, mixin.weight, l1.weight, l1.bias]
            w.append(arr.head_rechannel.weight)
            if arr.head_rechannel.bias is not None:
                w.append(arr.head_rechannel.bias)
        w.append(self.head_scale.reshape(1))
        # Conv1d weights are (out, in, tap): row-major flattening is the runtime's order.
        return torch.cat([t.detach().reshape(-1) for t in w]).tolist()

    def config(self) -> dict:
        c1, c2 = self.channels

        def array(input_size, channels, head_size, head_bias):
            return {
                "input_size": input_size, "condition_size": 1, "channels": channels,
                "head_size": head_size, "kernel_size": 3, "dilations": DILATIONS,
                "activation": "Tanh", "gated": False, "head_bias": head_bias,
            }

        return {"layers": [array(1, c1, c2, False), array(c1, c2, 1, True)], "head": None, "head_scale": 0.02}

    def load_flat_weights(self, values: list[float]) -> None:
        it = iter(values)
        with torch.no_grad():
            for p in self._ordered_params():
                p.copy_(torch.tensor([next(it) for _ in range(p.numel())], dtype=p.dtype).reshape(p.shape))
        if next(it, None) is not None:
            raise ValueError("too many weights")

    def _ordered_params(self):
        for arr in (self.a1, self.a2):
            yield arr.rechannel.weight
            for conv, mixin, l1 in zip(arr.convs, arr.mixins, arr.layer1x1s):
                yield from (conv.weight, conv.bias, mixin.weight, l1.weight, l1.bias)
            yield arr.head_rechannel.weight
            if arr.head_rechannel.bias is not None:
                yield arr.head_rechannel.bias
        yield self.head_scale


def model_json(net: WaveNet, metadata: dict) -> dict:
    return {
        "version": "0.5.4",
        "architecture": "WaveNet",
        "config": net.config(),
        # Shortest decimal that reads back as the same float32 keeps the text small and exact.
        "weights": [float(repr(np.float32(v))) for v in net.flat_weights()],
        "sample_rate": 48000,
        "metadata": metadata,
    }


def dumps(model: dict) -> str:
    return json.dumps(model, separators=(",", ":"))
