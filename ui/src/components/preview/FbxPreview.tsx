// The 3-D view of an FBX model: a warning first (parsing blocks the page), then on request the
// model in grey, lit by the embedded environment map, turned and zoomed with the mouse.
import { Bounds, OrbitControls, Stage, useAnimations, useFBX } from "@react-three/drei";
import { Canvas } from "@react-three/fiber";
import { CircleAlert, ScanEye } from "lucide-react";
import { Suspense, useEffect, useMemo, useState } from "react";
import { Mesh, MeshStandardMaterial } from "three";

import { commands, type DirEntry } from "../../bindings";
import { convertFileSrc } from "../../bindings/framework";
import { useI18nStore } from "../../i18n/store";
import { ENVIRONMENT_MAP_URL } from "./environment-map";
import { FailedPreview } from "./FailedPreview";

type Status = "pending" | "loading" | "loaded" | "failed";

function Model({ url }: { url: string }) {
  const model = useFBX(url);
  const material = useMemo(() => new MeshStandardMaterial({ color: 0xbbbbbb, metalness: 0.4, roughness: 0.5 }), []);
  const { actions, names } = useAnimations(model.animations, model);
  useEffect(() => {
    model.traverse((object) => {
      if (object instanceof Mesh) object.material = material;
    });
  }, [model, material]);
  useEffect(() => {
    const first = names[0];
    const action = first === undefined ? undefined : actions[first];
    action?.play();
    return () => {
      action?.stop();
    };
  }, [actions, names]);
  useEffect(() => () => material.dispose(), [material]);
  return <primitive object={model} />;
}

export default function FbxPreview({ id, workdir, entry }: { id: string; workdir: string[]; entry: DirEntry }) {
  const t = useI18nStore((s) => s.i18n.asset.dialog.fileExplorer.previewWindow.fbx);
  const [status, setStatus] = useState<Status>("pending");
  const [url, setUrl] = useState<string | null>(null);

  const load = async () => {
    setStatus("loading");
    const r = await commands.resolveAbsolutePath(id, workdir, entry.name);
    if (r.status === "error") {
      console.error(r.error);
      setStatus("failed");
      return;
    }
    setUrl(convertFileSrc(r.data));
    setStatus("loaded");
  };

  return (
    <div data-testid="fbx-preview" data-status={status} className="relative h-72 w-full">
      {status === "pending" && (
        <div className="flex h-full flex-col items-center justify-center gap-3 text-center text-sm">
          <CircleAlert size={48} className="text-primary" aria-hidden />
          <p>
            {t.loadTimeWarning}
            <br />
            {t.interactionDisabledWarning}
          </p>
          <button
            type="button"
            onClick={() => void load()}
            className="flex items-center gap-2 rounded-md bg-primary px-4 py-2 text-primary-foreground"
          >
            <ScanEye className="size-4" />
            {t.load}
          </button>
        </div>
      )}
      {status === "loading" && <div className="h-full w-full animate-pulse rounded-md bg-muted" />}
      {status === "failed" && (
        <div className="flex h-full items-center justify-center rounded-md bg-muted/40">
          <FailedPreview />
        </div>
      )}
      {status === "loaded" && url && (
        <Canvas camera={{ position: [0, 0, 5], fov: 50 }}>
          <ambientLight intensity={0.2} />
          <pointLight position={[10, 10, 10]} />
          <Suspense fallback={null}>
            <Bounds fit clip margin={1.2}>
              <Stage environment={{ files: ENVIRONMENT_MAP_URL }} intensity={0.6} adjustCamera={false}>
                <Model url={url} />
              </Stage>
            </Bounds>
          </Suspense>
          <OrbitControls makeDefault enableDamping />
        </Canvas>
      )}
    </div>
  );
}
