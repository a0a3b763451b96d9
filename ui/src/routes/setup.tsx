// "/setup": the first-run wizard. Its welcome step opens it; the later steps land with the wizard.
import { useI18nStore } from "../i18n/store";

export function SetupScreen() {
  const welcome = useI18nStore((state) => state.i18n.setup.welcome);
  return (
    <div className="flex h-full flex-col items-center justify-center gap-6 p-8 text-center">
      <p className="text-muted-foreground">{welcome.appDescription}</p>
      <h1 className="text-6xl font-bold">Quorvel</h1>
      {welcome.bottomOfTheTitle && <p className="text-muted-foreground">{welcome.bottomOfTheTitle}</p>}
    </div>
  );
}
